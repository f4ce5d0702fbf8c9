// Reading an encrypted file without writing it: a check of the whole body
// in memory, and, once the check holds, a second decryption from the same
// handle whose plaintext goes to a sink, every buffer of it verified as
// the ciphertext the check read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file_system.h"
#include "ops/crypt_file.h"

// Where the plaintext of a checked file goes (standard output).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // A checked file's plaintext of size bytes is about to follow (a tar
  // entry needs it for its header); 0 or an errno value.
  [[nodiscard]] virtual FsError Begins(uint64_t size) {
    (void)size;
    return 0;
  }
  // All count bytes, or an errno value (EPIPE: the reader has gone).
  [[nodiscard]] virtual FsError Write(const uint8_t* bytes, std::size_t count) = 0;
  // Whether the bytes written land in file (output redirected into it).
  virtual bool WritesInto(const FileInfo& file) const {
    (void)file;
    return false;
  }
};

// A sink on an open handle of a file system (standard output's is 1).
class HandleSink : public OutputSink {
 public:
  HandleSink(FileSystem& fs, FileHandle handle) : fs_(fs), handle_(handle) {}
  FsError Write(const uint8_t* bytes, std::size_t count) override {
    return fs_.Write(handle_, bytes, count);
  }
  bool WritesInto(const FileInfo& file) const override {
    FileInfo own;
    return fs_.Stat(handle_, own) == 0 && own.Regular && SameFile(own, file);
  }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

enum class VerifyStep : uint8_t {
  Passed,           // the body checked out; with a sink, all of it was written
  SourceNotOpened,  // nothing read
  NotEncrypted,     // no header of the format
  IoError,          // a read failed, or the header claims more than any source can be
  Truncated,        // the file is shorter than its header says (MissingBytes)
  ChecksumDiffers,  // a wrong password or a damaged body: nothing written
  BlindChecksum,    // the blocks cancel out, any password passes; nothing written
  Break,            // a break before a buffer
  Changed,          // the second pass read other bytes than the check: output cut off there
  OutputFailed,     // the sink refused a write (OutputError)
  OutputIsSource,   // the sink writes into the file itself: nothing read or written
};

struct VerifyOutcome {
  VerifyStep Step = VerifyStep::Passed;
  uint32_t SourceSize = 0;       // from the header
  uint64_t TrailingBytes = 0;    // after the body: neither checked nor decrypted
  uint64_t MissingBytes = 0;     // with Truncated
  uint64_t BytesWritten = 0;     // to the sink, every one of them verified
  FsError OutputError = 0;       // with OutputFailed
  bool SourceNotClosed = false;  // the source's close failed
};

// Checks one file: header, body length, the whole body decrypted with
// the run's key and its checksum compared; nothing is written and the
// file is not changed. With a sink, then writes the plaintext to it.
// Progress hears BodyStarts with the plaintext's size and BodyAdvanced
// over both passes together; CryptSettings play no part.
VerifyOutcome VerifyFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress, OutputSink* sink);
