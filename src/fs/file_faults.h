// The seam under the file primitives: every primitive call passes through
// FileCallBegins before it touches the system. Tests use it to
//  (a) make chosen calls fail: the n-th call of one primitive (counted
//      from the moment the rule is added), or every call whose path
//      contains a text (for calls on a handle, the path it was opened
//      with). A failing call does none of its work and returns failure,
//      except FileClose, which still releases the handle as the system's
//      close does; FileOpen then hands back handle -1 and FileSeek
//      FileSeekFailed;
//  (b) record every call (primitive and path) to check the order of
//      writes, flushes, renames and deletes;
//  (c) in builds with VK_CRASH_POINTS, end the process at the k-th
//      primitive call (all kinds counted together, from 1) with
//      _exit(CrashExitCode) before that call does its work, when the
//      environment variable VK_CRASH_AT=k is set.
// The rules and the record are plain data; ClearFileFaults resets both.
// Single-threaded, like the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_primitives.h"

enum FilePrimitive : uint8_t {
  CallOpen,
  CallClose,
  CallRead,
  CallWrite,
  CallSeek,
  CallRename,  // Path is the old name, NewPath the new one
  CallDelete,
  CallCopyDateTime,  // the path is the target's
  CallSync,
  CallSyncDirectory,
  CallCopyPermissions,  // the path is the target's
  CallStillNamed,       // the path is the one checked
  AnyPrimitive,         // in rules only: matches every kind
};

constexpr int CrashExitCode = 86;

struct FileCall {
  FilePrimitive Kind;
  std::string Path;
  std::string NewPath;  // renames only
  bool operator==(const FileCall&) const = default;
};

// The nth call (from 1) of kind, counted from now, fails; once.
void FailNthCall(FilePrimitive kind, int nth);
// Every call of kind whose path (or a rename's new name) contains pathPart
// fails, until cleared.
void FailCallsOnPath(FilePrimitive kind, std::string_view pathPart);
// Drops every rule, every count and the record; stops recording.
void ClearFileFaults();

// From now on every call is appended to RecordedFileCalls().
void StartRecordingFileCalls();
const std::vector<FileCall>& RecordedFileCalls();

// For the primitives. Counts, records and checks one call about to be made
// on path (nullptr: unknown); true when it must fail.
bool FileCallBegins(FilePrimitive kind, const char* path, const char* newPath = nullptr);
// The path a handle was opened with, for the calls made on it later.
void RememberHandlePath(FileHandle handle, const char* path);
void ForgetHandlePath(FileHandle handle);
const char* HandlePath(FileHandle handle);
