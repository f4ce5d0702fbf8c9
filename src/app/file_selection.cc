#include "app/file_selection.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "platform/console.h"
#include "platform/directory_search.h"

namespace {

constexpr std::size_t NameCapacity = 255;

struct FileListRecord {
  uint8_t Length;
  char Name[NameCapacity];
};

// Static, so a selection allocates no names of its own.
FileListRecord fileList[FileListCapacity];

void SetEntry(int i, const std::string& name) {
  FileListRecord& entry = fileList[i - 1];
  entry.Length = static_cast<uint8_t>(name.size() < NameCapacity ? name.size() : NameCapacity);
  std::memcpy(entry.Name, name.data(), entry.Length);
}

}  // namespace

std::string_view FileListEntry(int i) {
  const FileListRecord& entry = fileList[i - 1];
  return {entry.Name, entry.Length};
}

void SelectFiles(std::string_view pattern, uint16_t& count, uint16_t& found) {
  static std::vector<DirectoryEntry> entries;  // kept, so its room is reused
  count = 0;
  found = 0;
  SelectedBytes = 0;
  // All matches: which of them come before the 5001st selectable one
  // depends on the whole sorted list.
  SearchDirectory(pattern, entries);
  for (const DirectoryEntry& entry : entries) {
    ++found;
    ++count;
    if (count > FileListCapacity) {
      WriteLine("■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet werden.");
      count = 0;
      found = FoundLimitMarker;
      SelectedBytes = 0;
      return;
    }
    if ((entry.ReadOnly && RunSettings.Mode != ModeStatus) || entry.Name == "VELKARIS.RPT") {
      --count;  // counted as found, not selectable
      continue;
    }
    SetEntry(count, entry.Name);
    SelectedBytes += static_cast<int64_t>(entry.Size);
  }
}
