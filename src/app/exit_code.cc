#include "app/exit_code.h"

namespace {

// One end's codes: the DOS one, that of the read-only runs, the Unix one.
struct EndCodes {
  uint8_t Dos, ReadOnly, Unix;
};

// Named case by case, so that a new end cannot take another's codes: the
// build warns of one left out.
EndCodes CodesOfEnd(RunEnd end) {
  switch (end) {
    case RunEnd::AllSucceeded:
      return {1, 1, 0};
    case RunEnd::SomeFailed:
      return {1, 2, 1};
    case RunEnd::NothingSelected:
      return {1, 1, 2};
    case RunEnd::NotStarted:
      return {0, 0, 2};
    case RunEnd::Answered:
      return {0, 0, 0};
    case RunEnd::Serious:
      return {0, 0, 3};
    case RunEnd::OutputClosed:
      return {0, 3, 3};
    case RunEnd::Break:
      break;
  }
  return {0, 0, 130};  // Break: 128 + SIGINT, as a shell reports it
}

}  // namespace

uint8_t ExitCodeOf(RunEnd end, ExitCodes codes) {
  const EndCodes row = CodesOfEnd(end);
  return codes == ExitCodes::Dos ? row.Dos : codes == ExitCodes::ReadOnly ? row.ReadOnly : row.Unix;
}

RunEnd CompletedRunEnd(int processed, int succeeded, int leftOut) {
  // Left out is not "nothing found": a pattern over the limit was not checked.
  if (processed == 0 && leftOut == 0) return RunEnd::NothingSelected;
  return succeeded == processed && leftOut == 0 ? RunEnd::AllSucceeded : RunEnd::SomeFailed;
}
