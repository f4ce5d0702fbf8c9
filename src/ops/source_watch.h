// A source that vk is replacing, watched for other programs: what vk last
// saw of it, so that any change it did not make itself shows, at every
// step from the end of the body to the delete.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/file_system.h"
#include "ops/crypt_file.h"

struct SourceWatch {
  FileHandle Handle = -1;
  DirHandle Dir = CurrentDirectory;   // where Name is
  std::string_view Name;              // the name that must lead to it; empty once it has none
  LeaseKind Lease = LeaseKind::None;  // a lease on Handle tells of every open for writing
  FileInfo Seen;                      // as opened, or as vk's own last step left it
  Medium Kind = Medium::Local;        // of Dir's file system
};

enum class Watched : uint8_t {
  Unchanged,
  Renamed,     // Name leads elsewhere, or nowhere
  Changed,     // written, cut, given another name or opened for writing
  Unreadable,  // a stat failed (a file system shut down, say)
};

// What a look means for the steps that react to it, the one place that
// says so for each kind of look.
struct LookVerdict {
  IoCall Failure;  // before the result stands: the failure it counts (None: unchanged)
  CryptStep Kept;  // once the result stands: the source stays, and why (Done: unchanged)
};
LookVerdict VerdictOf(Watched look);

// Whether lease (None: no lease) has seen no writer: a break for a
// program that only reads lets the lease go (lease becomes None) and is
// no change, since a write lease cannot become a read lease on a handle
// open for writing; the other checks then stand alone.
[[nodiscard]] bool NoWriterSeen(FileSystem& fs, FileHandle handle, LeaseKind& lease);

// Compares the file with what was seen: Name leads to it; its size,
// modification time, change time (which a write whose modification time
// was set back still moves) and link count are as seen (on a file system
// served elsewhere, read fresh); no writer broke its lease.
// ownStepMovedChange: vk's own step since (a rename) may have moved the
// change time (and on fusefat the modification time), and links by
// linksDelta (a file system that keeps the replaced file under one hidden
// name may count that one); an unchanged file is then seen anew, as that
// step left it.
[[nodiscard]] Watched Look(FileSystem& fs, SourceWatch& watch, bool ownStepMovedChange = false,
                           int linksDelta = 0);
// Whether the file still has a name after losing the one it had: one that
// another program gave it, not the hidden one that goes when vk closes it.
[[nodiscard]] bool StillNamed(FileSystem& fs, const SourceWatch& watch);
// Takes the file's state right after one of vk's own steps; false when it
// cannot be read.
[[nodiscard]] bool Retake(FileSystem& fs, SourceWatch& watch);
