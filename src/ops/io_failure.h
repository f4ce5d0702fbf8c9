// What an I/O failure hit, carried from the file-system seam to the
// screen and the report: the file, the call (or the check) and the
// system's reason; and the return of a function that gives a value or
// such a failure.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "fs/file_system.h"

// What an I/O error hit: the file, what failed on it, and the system's reason.
enum class IoFile : uint8_t { None, Source, Temp, Result, Directory };  // Result: under its name
// A call on the file that failed, or a check that found it not as it was.
enum class IoCause : uint8_t {
  None,
  Open,
  Read,
  Write,
  Sync,  // the data or the name to the disk
  Rename,
  Delete,
  CopyMetadata,  // owner, mode, times, ACLs and attributes
  Changed,       // a check found the source changed, or opened for writing
  Replaced,      // a check found another file under the source's name
  Unreadable,    // a check could not read the source's state
  Damaged,       // the header is damaged, or the file shorter than it claims
};
struct IoFailure {
  IoFile File = IoFile::None;
  IoCause Cause = IoCause::None;
  FsError Error = FsError::None;  // None where no call failed (a check)
};

// A value, or the failure that kept it from being read.
template <typename T>
class [[nodiscard]] Expected {
 public:
  // Implicit both ways: a function returns its value or its failure as it is.
  Expected(T value) : held_(std::move(value)) {}
  Expected(IoFailure failure) : held_(failure) {}
  bool HasValue() const { return held_.index() == 0; }
  const T& Value() const { return std::get<0>(held_); }
  const T* operator->() const { return &Value(); }
  const IoFailure& Failure() const { return std::get<1>(held_); }

 private:
  std::variant<T, IoFailure> held_;
};
