// The --recursive walk: every directory below a pattern's, depth first in
// byte order, each opened from its parent's handle without following a
// link. An explicit stack of handles and one path text, grown and cut per
// level, carry it: no depth can exhaust the program's stack, and memory
// grows with the depth alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/directory.h"
#include "fs/file_system.h"
#include "ops/file_result.h"

// Directories deeper below the pattern's are named and left out.
constexpr std::size_t MaxTreeDepth = 4096;

class TreeWalk;

// What the batch does in each directory of a walk.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // The directory dirText (the pattern's directory text and the path below
  // it, with its closing "/"), open as dir: its search, counts and files.
  // Anything but Succeeded ends the walk.
  virtual FileResult Visit(TreeWalk& walk, std::string_view dirText, DirHandle dir) = 0;
};

// Where a walk starts: the pattern's directory, already visited.
struct TreeTop {
  std::string_view DirText;     // the pattern up to and including its last "/"
  DirHandle Dir = NoHandle;     // open; stays the caller's
  DirHandle Output = NoHandle;  // the /d directory, or Dir without one; stays the caller's
  std::string_view TargetText;  // the /d directory as given, with its "/"; empty without one
};

class TreeWalk {
 public:
  // leftOut counts each directory the walk names and leaves out.
  TreeWalk(FileSystem& fs, const TreeTop& top, int& leftOut);
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Visits every directory below the top's; Succeeded, or what a visit
  // ended the walk with.
  FileResult Run(TreeVisitor& visitor);
  // During a visit: where the directory's results go. With /d, its
  // directory below the target, made with those above it on first use and
  // then synced into its parent. False, with the line shown and counted,
  // where a directory there cannot be made, opened or synced, or belongs
  // to another user than the caller and root, who could swap what vk puts
  // there: the visited directory's files and everything below that
  // directory are left out.
  [[nodiscard]] bool TakeOutput(DirHandle& output);
  // The directory handles the walk holds open now.
  std::size_t HandlesHeld() const { return handles_; }

 private:
  // The top's handles stay the caller's; the walk's own close as it leaves.
  struct Level {
    DirHandle Dir = NoHandle;
    DirHandle Output = NoHandle;
    Directory OwnDir;               // Dir, where the walk opened it
    Directory OwnOutput;            // Output, where the walk opened it (with /d)
    uint32_t Mode = 0700;           // for its directory below the target
    FileInfo Info;                  // none is entered twice (a bind mount of one above)
    std::size_t End = 0;            // the path's length up to this level's closing "/"
    std::vector<std::string> Left;  // subdirectories still to walk, the next one last
  };

  FileResult Enter(TreeVisitor& visitor, const std::string& name);
  bool Walkable(const FileInfo& info) const;
  bool HandlesLeft() const;
  void Leave();
  void ListBelow();
  void Refuse(std::size_t level, std::string_view why);
  void ShowLeftOut(std::string_view dir, std::string_view reason);

  FileSystem& fs_;
  std::string path_;
  std::size_t topEnd_;
  std::string_view target_;
  bool toTarget_;
  FileInfo kept_{};  // the /d directory: inside the tree, its results would be walked again
  bool hasKept_ = false;
  std::vector<Level> levels_;
  std::size_t handles_ = 0;  // open in levels_
  std::size_t limit_;        // the open-file limit
  bool pruned_ = false;      // a refusal during this visit left its subtree out
  int& leftOut_;
};
