// A POSIX pax tar stream, written one entry at a time: the headers here,
// the data and its padding by the caller. Readers: any tar of the last
// twenty years (GNU tar, bsdtar, Python's tarfile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t TarBlockSize = 512;

// What a regular file's entry records.
struct TarEntry {
  std::string Name;        // the path within the archive, as bytes
  uint64_t Size = 0;       // bytes of data that follow the header
  uint32_t Mode = 0;       // permission bits (07777 at most are kept)
  int64_t ModifiedNs = 0;  // nanoseconds since the epoch
  uint32_t Owner = 0;
  uint32_t Group = 0;
};

// The header blocks of one regular file: a pax extended header where the
// ustar fields cannot hold the name (longer than 100 bytes), the size (8 GiB
// or more), the owner or group or the time (finer than a second), then the
// ustar header. A time before 1970 is stored as 1970. A whole number of blocks.
std::string TarEntryHeader(const TarEntry& entry);

// How many zero bytes follow size bytes of data to end its last block.
std::size_t TarPadding(uint64_t size);

// The end of an archive: two zero blocks.
constexpr std::size_t TarEndSize = 2 * TarBlockSize;
