// A source that vk is replacing, watched for other programs: what vk last
// saw of it, so that any change it did not make itself shows, at every
// step from the end of the body to the delete.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/file_system.h"

struct SourceWatch {
  FileHandle Handle = -1;
  DirHandle Dir = CurrentDirectory;   // where Name is
  std::string_view Name;              // the name that must lead to it; empty once it has none
  LeaseKind Lease = LeaseKind::None;  // a lease on Handle tells of every open for writing
  FileInfo Seen;                      // as opened, or as vk's own last step left it
};

enum class Watched : uint8_t {
  Unchanged,
  Renamed,     // Name leads elsewhere, or nowhere
  Changed,     // written, cut, given another name or opened for writing
  Unreadable,  // a stat failed (a file system shut down, say)
};

// What vk itself did to the file since it was last seen.
enum class OwnStep : uint8_t {
  None,
  Renamed,  // a rename, which may move the change time (and, replacing, the links)
  Wrote,    // a wiping pass, which moves both times
};

// Compares the file with what was seen: Name leads to it; its size,
// modification time, change time (which a write whose modification time
// was set back still moves) and link count (less linksDelta) are as seen,
// but for the times vk's own step moved; its lease is unbroken. After an
// own step, an unchanged file is seen anew as that step left it.
[[nodiscard]] Watched Look(FileSystem& fs, SourceWatch& watch, OwnStep step = OwnStep::None,
                           int linksDelta = 0);
