#include "app/tree_walk.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"
#include "ui/outcome_texts.h"

namespace {

// Descriptors kept free for the rest of the run (the standard ones, the
// report, the random source, the console's and, for each file, its
// source, VK.TMP and a listing's copy of the directory's handle): 64, or
// half of a limit below 128.
constexpr std::size_t ReservedHandles = 64;

// The names of dir's directories that a walk enters, the first in byte
// order last: never a link, nor a name beginning with "." (as for files);
// false when dir cannot be listed.
bool Subdirectories(FileSystem& fs, DirHandle dir, std::vector<std::string>& names) {
  std::vector<ListedName> entries;
  if (fs.List(dir, entries) != FsError::None) return false;
  for (ListedName& entry : entries)
    if (entry.Info.Directory && !entry.Name.empty() && entry.Name[0] != '.')
      names.push_back(std::move(entry.Name));
  std::sort(names.begin(), names.end(), std::greater<>());
  return true;
}

}  // namespace

TreeWalk::TreeWalk(FileSystem& fs, const TreeTop& top, int& leftOut)
    : fs_(fs),
      path_(top.DirText),
      topEnd_(top.DirText.size()),
      target_(top.TargetText),
      toTarget_(!top.TargetText.empty()),
      limit_(OpenFileLimit()),
      leftOut_(leftOut) {
  Level level;
  level.Dir = top.Dir;
  level.Output = top.Output;
  level.End = topEnd_;
  if (fs_.Stat(top.Dir, level.Info) != FsError::None)
    return;  // nothing to walk: Run visits nothing
  levels_.push_back(std::move(level));
  hasKept_ = toTarget_ && top.Output != NoHandle && fs_.Stat(top.Output, kept_) == FsError::None;
}

FileResult TreeWalk::Run(TreeVisitor& visitor) {
  if (levels_.empty()) return FileResult::Succeeded;
  ListBelow();
  while (levels_.size() > 1 || !levels_.back().Left.empty()) {
    Level& level = levels_.back();
    if (level.Left.empty()) {
      Leave();
      continue;
    }
    const std::string name = std::move(level.Left.back());
    level.Left.pop_back();
    path_.resize(level.End);
    path_ += name;
    path_ += '/';
    const FileResult result = Enter(visitor, name);
    if (result != FileResult::Succeeded) return result;
  }
  return FileResult::Succeeded;
}

// One directory below the current level, in path_: opened, visited and
// listed, or named and left out.
FileResult TreeWalk::Enter(TreeVisitor& visitor, const std::string& name) {
  if (levels_.size() > MaxTreeDepth) {
    ShowLeftOut(path_, "liegt tiefer als " + FormatThousands(static_cast<int64_t>(MaxTreeDepth)) +
                           " Ebenen: übergangen.");
    return FileResult::Succeeded;
  }
  Level next;
  const FsError error =
      HandlesLeft() ? next.OwnDir.OpenBelow(fs_, levels_.back().Dir, name) : FsError::TooManyOpen;
  if (error != FsError::None) {
    // A name that is a link by now is passed over as links are.
    if (error != FsError::SymbolicLink && error != FsError::NotDirectory)
      ShowLeftOut(path_, "kann nicht gelesen werden.");
    return FileResult::Succeeded;
  }
  next.Dir = next.OwnDir.Handle();
  if (fs_.Stat(next.Dir, next.Info) != FsError::None || !Walkable(next.Info))
    return FileResult::Succeeded;
  ++handles_;
  next.Mode = next.Info.Mode & 0777;
  next.End = path_.size();
  if (!toTarget_) next.Output = next.Dir;
  levels_.push_back(std::move(next));
  const FileResult result = visitor.Visit(*this, path_, levels_.back().Dir);
  if (result == FileResult::Succeeded && !pruned_) ListBelow();
  pruned_ = false;
  return result;
}

// Another file system (a mount point), or a bind mount of a directory
// above, is left out as find -xdev leaves it; so is the /d directory.
bool TreeWalk::Walkable(const FileInfo& info) const {
  if (info.Device != levels_.front().Info.Device || (hasKept_ && SameFile(info, kept_)))
    return false;
  return std::none_of(levels_.begin(), levels_.end(),
                      [&](const Level& level) { return SameFile(level.Info, info); });
}

// Room for the next level's handles (its directory, and its target's
// with /d) beside the reserve.
bool TreeWalk::HandlesLeft() const {
  const std::size_t wanted = handles_ + (toTarget_ ? 2 : 1) + std::min(ReservedHandles, limit_ / 2);
  return wanted <= limit_;
}

// Closes the level's own handles: its directory was only read through,
// its target's was synced after the directory's files (SyncPatternDirs).
void TreeWalk::Leave() {
  const Level& level = levels_.back();
  handles_ -= (level.OwnDir.IsOpen() ? 1 : 0) + (level.OwnOutput.IsOpen() ? 1 : 0);
  levels_.pop_back();
}

// The current level's subdirectories, or its line when it cannot be
// listed (out of descriptors in a deep tree, say).
void TreeWalk::ListBelow() {
  Level& level = levels_.back();
  if (!Subdirectories(fs_, level.Dir, level.Left))
    ShowLeftOut(path_.substr(0, level.End), "kann nicht gelesen werden.");
}

bool TreeWalk::TakeOutput(DirHandle& output) {
  output = levels_.back().Output;
  std::size_t first = levels_.size();
  while (first > 0 && levels_[first - 1].Output == NoHandle) --first;
  if (first == 0) return true;  // the target itself could not be opened
  for (std::size_t k = first; k < levels_.size(); ++k) {
    Level& parent = levels_[k - 1];
    Level& level = levels_[k];
    const std::string_view name =
        std::string_view(path_).substr(parent.End, level.End - parent.End - 1);
    // Made now or found there: what is opened is checked, not what was made.
    FsError failed = fs_.MakeDirectory(parent.Output, name, level.Mode);
    const bool made = failed == FsError::None;
    Directory opened;
    if (failed == FsError::Exists) failed = FsError::None;
    if (failed == FsError::None) failed = opened.OpenBelow(fs_, parent.Output, name);
    if (failed != FsError::None) {
      Refuse(k, "kann nicht angelegt werden (" + ReasonWords(failed) + ")");
      return false;
    }
    FileInfo info;
    const bool known = fs_.Stat(opened.Handle(), info) == FsError::None;
    if (!known || !OwnedByCallerOrAdministrator(info)) {
      if (!known) return true;
      Refuse(k, "gehört einem anderen Benutzer");
      return false;
    }
    // Its name reaches the disk before a result goes in and a source goes:
    // no sync of the files' own directory writes the entry in its parent.
    if (const FsError synced = made ? fs_.SyncDirectory(parent.Output) : FsError::None;
        synced != FsError::None) {
      Refuse(k, "nicht gesichert (" + ReasonWords(synced) + ")");
      return false;
    }
    level.Output = opened.Handle();
    level.OwnOutput = std::move(opened);
    ++handles_;
  }
  output = levels_.back().Output;
  return true;
}

// Nothing goes into level's target directory (its owner may rename and
// replace what vk puts there, it cannot be made, or its name may not be on
// the disk), and nothing below it is walked.
void TreeWalk::Refuse(std::size_t level, std::string_view why) {
  const std::string_view below =
      std::string_view(path_).substr(topEnd_, levels_[level].End - topEnd_);
  WriteLine("■ Zielverzeichnis '" + Shown(std::string(target_) + std::string(below)) + "' " +
            std::string(why) + ": übergangen.");
  ++leftOut_;
  for (std::size_t k = level; k < levels_.size(); ++k) levels_[k].Left.clear();
  pruned_ = true;
}

void TreeWalk::ShowLeftOut(std::string_view dir, std::string_view reason) {
  ++leftOut_;
  constexpr int FixedCells = 17;  // "■ Verzeichnis '" and "' "
  constexpr int LeastCells = 20;  // below that, the line is broken instead
  const int room = std::max(
      Con().Width() - 1 - FixedCells - static_cast<int>(CharacterCount(reason)), LeastCells);
  WriteLine("■ Verzeichnis '" + ShortenMiddle(Shown(dir.empty() ? "./" : dir), room) + "' " +
            std::string(reason));
}
