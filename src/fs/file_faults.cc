/*
 * Decides for each file primitive whether it must fail, and keeps the record of calls.
 * FileCallBegins is the gate: the crash point comes first, then the record, then the rules, so a
 * call made to fail is still recorded. Handle paths are kept apart from rules and record and
 * survive ClearFileFaults, as files may still be open then.
 */
#include "fs/file_faults.h"

#include <stdlib.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr int PathRule = -1;

struct FaultRule {
  FilePrimitive Kind;
  // PathRule is negative, so such a rule is neither counted down nor erased as used up.
  int CallsLeft;         // n-th call rule: calls until the failing one; PathRule otherwise
  std::string PathPart;  // path rule: the text a failing call's path contains
};

std::vector<FaultRule> rules;
std::vector<FileCall> record;
bool recording = false;
std::vector<std::pair<FileHandle, std::string>> handlePaths;

bool KindMatches(const FaultRule& rule, FilePrimitive kind) {
  return rule.Kind == AnyPrimitive || rule.Kind == kind;
}

bool Contains(const char* path, const std::string& part) {
  return path != nullptr && std::string_view(path).find(part) != std::string_view::npos;
}

// Applies every rule to one call: each n-th call rule counts it, and is
// used up when it fires.
bool RulesFail(FilePrimitive kind, const char* path, const char* newPath) {
  bool fail = false;
  for (FaultRule& rule : rules) {
    if (!KindMatches(rule, kind)) continue;
    if (rule.CallsLeft > 0) {
      // FailNthCall(CallWrite, 2) starts at 2: the first write leaves 1, the second reaches 0 and
      // fails. The loop runs on after a failure so that the other rules count this call too.
      fail |= --rule.CallsLeft == 0;
    } else if (Contains(path, rule.PathPart) || Contains(newPath, rule.PathPart)) {
      fail = true;
    }
  }
  std::erase_if(rules, [](const FaultRule& rule) { return rule.CallsLeft == 0; });
  return fail;
}

#if VK_CRASH_POINTS
void CrashPoint() {
  static const long crashAt = [] {
    const char* text = getenv("VK_CRASH_AT");
    return text != nullptr ? atol(text) : 0L;
  }();
  static long calls = 0;
  if (crashAt > 0 && ++calls == crashAt) _exit(CrashExitCode);
}
#endif

}  // namespace

void FailNthCall(FilePrimitive kind, int nth) {
  // Zero or less is ignored: RulesFail would take it for a path rule, and its empty text is found
  // in every known path.
  if (nth > 0) rules.push_back({kind, nth, {}});
}

void FailCallsOnPath(FilePrimitive kind, std::string_view pathPart) {
  rules.push_back({kind, PathRule, std::string(pathPart)});
}

void ClearFileFaults() {
  rules.clear();
  record.clear();
  recording = false;
}

void StartRecordingFileCalls() {
  recording = true;
}

const std::vector<FileCall>& RecordedFileCalls() {
  return record;
}

bool FileCallBegins(FilePrimitive kind, const char* path, const char* newPath) {
#if VK_CRASH_POINTS
  CrashPoint();
#endif
  if (recording)
    record.push_back({kind, path != nullptr ? path : "", newPath != nullptr ? newPath : ""});
  return !rules.empty() && RulesFail(kind, path, newPath);
}

void RememberHandlePath(FileHandle handle, const char* path) {
  // The system reuses handle numbers, so an old entry must go first or HandlePath would find the
  // stale path.
  ForgetHandlePath(handle);
  handlePaths.emplace_back(handle, path);
}

void ForgetHandlePath(FileHandle handle) {
  for (std::size_t i = 0; i < handlePaths.size(); ++i) {
    if (handlePaths[i].first != handle) continue;
    handlePaths.erase(handlePaths.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// The pointer is good only until handlePaths next changes.
const char* HandlePath(FileHandle handle) {
  for (const auto& [h, path] : handlePaths)
    if (h == handle) return path.c_str();
  return nullptr;
}
