/*
 * Lists the regular files that match a pattern, with size and write permission. SearchDirectory
 * splits the pattern at its last "/", opens the directory, and either looks up one plain name or
 * reads all entries through the wildcard test. Both ways end in Selectable, which examines the
 * file relative to the open directory descriptor, and both skip names that begin with a dot.
 */
#include "platform/directory_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/cp437.h"

namespace {

// "*" and "?" with the usual backtracking to the last star; "?" and a
// star's advance step over whole UTF-8 characters, as the shell's do.
bool PlainWildcardMatches(std::string_view wild, std::string_view name) {
  std::size_t w = 0, n = 0;
  // Where to resume after a mismatch: starW is the wildcard position after the last star, starN
  // the place in name where that star's run currently ends. For "*.txt" and "a.b.txt" starN
  // advances from 0 to 3, where ".txt" fits.
  std::size_t starW = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (w < wild.size() && wild[w] == '*') {
      starW = ++w;
      starN = n;
    } else if (w < wild.size() && wild[w] == '?') {
      ++w;
      NextCodePoint(name, n);
    } else if (w < wild.size() && wild[w] == name[n]) {
      ++w;
      ++n;
    } else if (starW != std::string_view::npos) {
      NextCodePoint(name, starN);
      n = starN;
      w = starW;
    } else {
      return false;
    }
  }
  while (w < wild.size() && wild[w] == '*') ++w;
  return w == wild.size();
}

bool Selectable(int dirFd, const char* name, DirectoryEntry& entry) {
  struct stat status;
  // Not following links makes a symbolic link show as one, so the next test rejects it. A file
  // that vanished since it was listed is skipped too.
  if (fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(status.st_mode)) return false;
  entry.Name = name;
  entry.Size = static_cast<uint64_t>(status.st_size);
  entry.ReadOnly = (status.st_mode & S_IWUSR) == 0;
  return true;
}

// Reads the matching entries; false on a read error of the directory.
bool CollectEntries(DIR* dir, std::string_view wildcard, std::vector<DirectoryEntry>& entries) {
  DirectoryEntry entry;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; it is
    // reset each time because the calls below may set it.
    errno = 0;
    const dirent* item = readdir(dir);
    if (item == nullptr) return errno == 0;
    if (item->d_name[0] == '.' || !WildcardMatches(wildcard, item->d_name)) continue;
    if (Selectable(dirfd(dir), item->d_name, entry)) entries.push_back(entry);
  }
}

void FindPlainName(int dirFd, const std::string& name, std::vector<DirectoryEntry>& entries) {
  DirectoryEntry entry;
  if (!name.empty() && name[0] != '.' && Selectable(dirFd, name.c_str(), entry))
    entries.push_back(entry);
}

}  // namespace

bool WildcardMatches(std::string_view wildcard, std::string_view name) {
  if (PlainWildcardMatches(wildcard, name)) return true;
  // "*.*" needs a dot, so "README" fails above; with ".*" removed, "*" matches it.
  return wildcard.ends_with(".*") && name.find('.') == std::string_view::npos &&
         PlainWildcardMatches(wildcard.substr(0, wildcard.size() - 2), name);
}

bool SearchDirectory(std::string_view pattern, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::size_t cut = pattern.rfind('/') + 1;  // 0 when there is no "/"
  const std::string dirName = cut == 0 ? "." : std::string(pattern.substr(0, cut));
  const std::string_view wildcard = pattern.substr(cut);
  const int fd = open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (wildcard.find_first_of("*?") == std::string_view::npos) {
    // A plain name needs no pass over a directory of any size.
    FindPlainName(fd, std::string(wildcard), entries);
    close(fd);
    // A missing file is not a failure: the result is true with no entries.
    return true;
  }
  // On success the stream owns fd and closedir closes it; only when this call fails must fd be
  // closed here.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  const bool read = CollectEntries(dir, wildcard, entries);
  closedir(dir);
  // A read error may come after some matches, which must not pass for a complete list.
  if (!read) entries.clear();
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.Name < b.Name; });
  return read;
}
