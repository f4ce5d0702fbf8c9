#include "app/file_selection.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/wildcard.h"

namespace {

// The matching files in byte order: which of them come before the 5001st
// selectable one depends on the whole sorted list.
std::vector<ListedName> MatchingFiles(FileSystem& fs, DirHandle dir, std::string_view wildcard) {
  std::vector<ListedName> listed;
  const LetterCase letters = fs.Names().CaseBlind ? LetterCase::Blind : LetterCase::Exact;
  // A plain name needs no pass over a directory of any size, unless it may
  // be spelled there otherwise; a directory that cannot be listed still
  // gives it as typed.
  const bool plain = wildcard.find_first_of("*?") == std::string_view::npos;
  const bool listedAll =
      (!plain || letters == LetterCase::Blind) && fs.List(dir, listed) == FsError::None;
  if (!listedAll && !plain) return {};
  if (!listedAll) {
    ListedName entry{std::string(wildcard), {}};
    if (fs.StatAt(dir, wildcard, Follow::No, entry.Info) == FsError::None) listed.push_back(entry);
  }
  std::erase_if(listed, [&](const ListedName& entry) {
    return !entry.Info.Regular || entry.Name.empty() || entry.Name[0] == '.' ||
           !WildcardMatches(wildcard, entry.Name, letters);
  });
  std::sort(listed.begin(), listed.end(),
            [](const ListedName& a, const ListedName& b) { return a.Name < b.Name; });
  return listed;
}

// Leaves out, into hidden, the files FAT marks hidden or system. Where the
// first answer says the file system keeps no such attributes, the rest are
// not asked.
void LeaveOutHidden(FileSystem& fs, DirHandle dir, std::vector<ListedName>& files,
                    std::vector<std::string>& hidden) {
  bool fat = true;
  std::erase_if(files, [&](ListedName& entry) {
    uint32_t attributes = 0;
    const FsError error =
        fat ? fs.FatAttributes(dir, entry.Name, attributes) : FsError::NotApplicable;
    fat = fat && error != FsError::NotApplicable;
    if (error != FsError::None || (attributes & (FatHidden | FatSystem)) == 0) return false;
    hidden.push_back(std::move(entry.Name));
    return true;
  });
}

}  // namespace

std::size_t PatternDirLength(std::string_view pattern, NameRules rules) {
  const std::size_t slash = pattern.find_last_of(rules.BackslashSeparates ? "/\\" : "/");
  if (slash != std::string_view::npos) return slash + 1;
  const bool drive = rules.BackslashSeparates && pattern.size() >= 2 && pattern[1] == ':' &&
                     ((pattern[0] | 0x20) >= 'a' && (pattern[0] | 0x20) <= 'z');
  return drive ? 2 : 0;
}

FileSelection SelectFiles(FileSystem& fs, DirHandle dir, std::string_view wildcard,
                          bool writesNoFile) {
  FileSelection selection;
  std::vector<ListedName> files = MatchingFiles(fs, dir, wildcard);
  LeaveOutHidden(fs, dir, files, selection.Hidden);
  int count = 0;
  for (ListedName& entry : files) {
    ++selection.Found;
    ++count;
    if (count > FileListCapacity) {
      WriteLine("■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet werden.");
      FileSelection none;
      none.Found = FoundLimitMarker;
      return none;
    }
    const bool readOnly = (entry.Info.Mode & 0200) == 0;  // the owner's write bit
    if ((readOnly && !writesNoFile) || entry.Name == "VELKARIS.RPT") {
      --count;  // counted as found, not selectable
      if (entry.Name == "VELKARIS.RPT") {
        selection.ReportFile = true;
      } else {
        selection.ReadOnly.push_back(std::move(entry.Name));
      }
      continue;
    }
    selection.Bytes += static_cast<int64_t>(entry.Info.Size);
    selection.Sizes.push_back(entry.Info.Size);
    selection.Names.push_back(std::move(entry.Name));
  }
  return selection;
}
