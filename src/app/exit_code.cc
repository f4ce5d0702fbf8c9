#include "app/exit_code.h"

uint8_t ExitCodeOf(RunEnd end, ExitCodes codes) {
  // One row per end: the DOS code, that of the read-only runs, the Unix one.
  struct Row {
    uint8_t Dos, ReadOnly, Unix;
  };
  static constexpr Row rows[] = {
      {1, 1, 0},    // AllSucceeded
      {1, 2, 1},    // SomeFailed
      {1, 1, 2},    // NothingSelected
      {0, 0, 2},    // NotStarted
      {0, 0, 0},    // Answered
      {0, 0, 3},    // Serious
      {0, 3, 3},    // OutputClosed
      {0, 0, 130},  // Break: 128 + SIGINT, as a shell reports it
  };
  const Row& row = rows[static_cast<int>(end)];
  return codes == ExitCodes::Dos ? row.Dos : codes == ExitCodes::ReadOnly ? row.ReadOnly : row.Unix;
}

RunEnd CompletedRunEnd(int processed, int succeeded, int leftOut) {
  // Left out is not "nothing found": a pattern over the limit was not checked.
  if (processed == 0 && leftOut == 0) return RunEnd::NothingSelected;
  return succeeded == processed && leftOut == 0 ? RunEnd::AllSucceeded : RunEnd::SomeFailed;
}
