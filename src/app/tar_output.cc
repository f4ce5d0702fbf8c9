#include "app/tar_output.h"

#include <string>
#include <utility>

namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

std::string TarMemberName(std::string_view path) {
  std::string name;
  // "a/../b//./c" becomes "b/c", while a path such as "a/.." leaves an empty name.
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part == "..") {
      name.clear();  // what stood before it is no place inside the archive
    } else if (!part.empty() && part != ".") {
      if (!name.empty()) name += '/';
      name += part;
    }
  }
  return name;
}

void TarSink::NextFile(std::string name) {
  entry_ = TarEntry{};
  entry_.Name = std::move(name);
  begun_ = false;
}

SinkTakes TarSink::Opened(const FileInfo& source) {
  if (const SinkTakes takes = out_.Opened(source); takes != SinkTakes::Takes) return takes;
  // Judged by the file, not the name: two patterns may reach one file,
  // and two files one name.
  if (const auto stored = stored_.find(entry_.Name); stored != stored_.end())
    return SameFile(stored->second, source) ? SinkTakes::HasIt : SinkTakes::HasOther;
  source_ = source;
  // An archive is handed on: extracted with tar -p by another user, a
  // set-ID bit would make a program that runs as that user.
  entry_.Mode = source.Mode & 01777;
  entry_.ModifiedNs = source.ModifiedNs;
  entry_.Owner = source.Owner;
  entry_.Group = source.Group;
  return SinkTakes::Takes;
}

FsError TarSink::Begins(uint64_t size) {
  entry_.Size = size;
  return FsError::None;
}

FsError TarSink::BeginEntry() {
  begun_ = true;
  stored_.emplace(entry_.Name, source_);
  const std::string header = TarEntryHeader(entry_);
  return out_.Write(Bytes(header), header.size());
}

FsError TarSink::Write(const uint8_t* bytes, std::size_t count) {
  if (!begun_) {
    if (const FsError error = BeginEntry(); error != FsError::None) return error;
  }
  return out_.Write(bytes, count);
}

FsError TarSink::EndFile() {
  if (!begun_) {
    if (const FsError error = BeginEntry(); error != FsError::None) return error;
  }
  const std::string padding(TarPadding(entry_.Size), '\0');
  return padding.empty() ? FsError::None : out_.Write(Bytes(padding), padding.size());
}

FsError TarSink::Finish() {
  const std::string end(TarEndSize, '\0');
  return out_.Write(Bytes(end), end.size());
}
