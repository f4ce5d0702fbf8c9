// vk d --tar: the checked files' plaintext as one pax tar stream on
// standard output, each file an entry with its name, owner, mode and time. Only
// verified bytes go out, as with --stdout, and with --plain-files the bytes
// of files that are not encrypted, as they are; an entry once begun is either
// completed or the stream ends there, without the end-of-archive blocks,
// so that a reader sees a cut archive and never a short file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "format/pax_tar.h"
#include "ops/verify_file.h"

// A file's name within the archive: relative and without "..", as GNU
// tar stores names (a leading "/" and all up to the last ".." dropped),
// and without "." or empty parts.
std::string TarMemberName(std::string_view path);

class TarSink : public OutputSink {
 public:
  // plainFiles: files that are not encrypted go in as they are (--plain-files).
  TarSink(OutputSink& out, bool plainFiles) : out_(out), plainFiles_(plainFiles) {}

  // The next file's name in the archive. Its header goes out with the
  // first byte of data (or at EndFile for an empty file), so that a file
  // that fails before leaves no trace.
  void NextFile(std::string name);
  // The entry's owner, group, mode (less set-ID) and time from the file as
  // opened; HasIt or HasOther when an entry of its name went out already.
  SinkTakes Opened(const FileInfo& source) override;
  FsError Begins(uint64_t size) override;
  FsError Write(const uint8_t* bytes, std::size_t count) override;
  bool TakesPlainFiles() const override { return plainFiles_; }

  // The file passed and all its bytes went out: the header of an empty
  // file, then the padding of its last block.
  [[nodiscard]] FsError EndFile();
  // Whether the current file's entry has begun (its header went out).
  bool EntryBegun() const { return begun_; }
  // The two zero blocks that end a complete archive.
  [[nodiscard]] FsError Finish();

 private:
  FsError BeginEntry();

  OutputSink& out_;
  bool plainFiles_;
  TarEntry entry_;
  FileInfo source_;  // the file of the current entry
  bool begun_ = false;
  std::map<std::string, FileInfo> stored_;  // each entry begun: its name and its file
};
