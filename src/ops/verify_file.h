// Reading an encrypted file without writing it: a check of the whole body
// in memory, and, once the check holds, a second decryption from the same
// handle whose plaintext goes to a sink, every buffer of it verified as
// the ciphertext the check read. A sink may also take files that are not
// encrypted, read once as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file_system.h"
#include "ops/crypt_file.h"

// What a sink says of a file about to be read.
enum class SinkTakes : uint8_t {
  Takes,
  IsOutput,  // the bytes would land in the file itself
  HasIt,     // the sink holds this very file already
  HasOther,  // the sink's place for the file holds another file
};

// Where the plaintext of a checked file goes (standard output).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // The file about to be read, as fstat on the handle that is read shows
  // it; asked once, before any byte of it is read.
  [[nodiscard]] virtual SinkTakes Opened(const FileInfo& source) {
    (void)source;
    return SinkTakes::Takes;
  }
  // A checked file's plaintext of size bytes is about to follow (a tar
  // entry needs it for its header); FsError::None or the error.
  [[nodiscard]] virtual FsError Begins(uint64_t size) {
    (void)size;
    return FsError::None;
  }
  // All count bytes, or the error (BrokenPipe: the reader has gone).
  [[nodiscard]] virtual FsError Write(const uint8_t* bytes, std::size_t count) = 0;
  // Whether a file that is not encrypted goes to the sink as it is.
  virtual bool TakesPlainFiles() const { return false; }
};

// A sink on an open handle of a file system (standard output's is 1).
class HandleSink : public OutputSink {
 public:
  HandleSink(FileSystem& fs, FileHandle handle) : fs_(fs), handle_(handle) {}
  FsError Write(const uint8_t* bytes, std::size_t count) override {
    return fs_.Write(handle_, bytes, count);
  }
  // Output redirected into the file itself is refused.
  SinkTakes Opened(const FileInfo& source) override {
    FileInfo own;
    const bool into =
        fs_.Stat(handle_, own) == FsError::None && own.Regular && SameFile(own, source);
    return into ? SinkTakes::IsOutput : SinkTakes::Takes;
  }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

enum class VerifyStep : uint8_t {
  Passed,           // the body checked out; with a sink, all of it was written
  SourceNotOpened,  // nothing read
  WrongKind,        // not encrypted: no header of the format (as mode d says)
  IoError,          // a read or a look failed, or the header is damaged (Failure says which)
  Truncated,        // the file is shorter than its header says (MissingBytes)
  ChecksumDiffers,  // a wrong password or a damaged body: nothing written
  ChecksumBlind,    // the blocks cancel out, any password passes; nothing written
  Break,            // a break before a buffer
  Changed,          // the second pass read other bytes than the check, or a file taken as it
                    // is changed while it was read: output cut off there
  OutputFailed,     // the sink refused a write (OutputError)
  OutputIsSource,   // the sink writes into the file itself: nothing read or written
  AlreadyOut,       // the sink holds this very file already: nothing read or written
  PlaceTaken,       // the sink's place for the file holds another: nothing read or written
};

struct VerifyOutcome {
  VerifyStep Step = VerifyStep::Passed;
  uint32_t SourceSize = 0;              // from the header
  uint64_t TrailingBytes = 0;           // after the body: neither checked nor decrypted
  uint64_t MissingBytes = 0;            // with Truncated
  uint64_t BytesWritten = 0;            // to the sink, every one of them verified unless AsIs
  FsError OutputError = FsError::None;  // with OutputFailed
  IoFailure Failure = {};               // with IoError and SourceNotOpened
  bool SourceNotClosed = false;         // the source's close failed
  bool AsIs = false;  // not encrypted: read as it is for a sink that takes such files
};

// Checks one file: header, body length, the whole body decrypted with
// the run's key and its checksum compared; nothing is written and the
// file is not changed. With a sink, first asks it whether it takes the
// file as opened, then writes the plaintext to it; a file that is not
// encrypted, to a sink that takes such files, goes there as it is.
// Progress hears BodyStarts with the plaintext's size and BodyAdvanced
// over both passes together (a file taken as it is, which may pass the
// bar's 4 GiB, only the break polls); CryptSettings play no part.
VerifyOutcome VerifyFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress, OutputSink* sink);

// The batch run's view of a check: Fatal where the sink failed or the
// source could not be closed, Aborted after a break.
FileResult ResultOf(const VerifyOutcome& outcome);
