#include "ops/wipe_file.h"

#include <cstring>
#include <string>

#include "fs/file_primitives.h"
#include "platform/random_source.h"
#include "ui/status_line.h"
#include "app/program.h"
#include "app/run_settings.h"

namespace {

constexpr uint8_t OddPassChar = 219;   // full block
constexpr uint8_t EvenPassChar = 178;  // dark shade

// 32512 words, each a draw below 65535.
void FillRandom(uint8_t* buffer) {
  FillRandomWords(buffer, BufferSize / 2);
}

// One pass from offset 0 to the end; the file keeps its length. The sync
// makes the overwriting reach the disk before the next pass or the delete,
// instead of being merged in the cache and dropped with the file.
bool WipePass(const std::string& path, int pass, uint8_t* buffer) {
  FileHandle handle;
  if (FileOpen(path.c_str(), FileModeReadWrite, handle) != 0) return false;
  const uint64_t size = FileSeek(handle, SeekFromEnd, 0);
  // Without a length the pass would write without end (something that is
  // no file, such as a pipe put in the file's place, has none).
  if (size == FileSeekFailed || FileSeek(handle, SeekFromStart, 0) != 0) {
    FileClose(handle);
    return false;
  }
  StatusLine bar(20, pass % 2 == 1 ? OddPassChar : EvenPassChar, static_cast<int64_t>(size));
  const uint64_t whole = size / BufferSize;
  const uint32_t rest = static_cast<uint32_t>(size % BufferSize);
  const bool random = RunSettings.WipeRandom == 1;
  unsigned errors = 0;
  uint64_t done = 0;
  for (uint64_t i = 0; i < whole; ++i) {
    if (random) FillRandom(buffer);
    errors += FileWrite(handle, buffer, BufferSize);
    done += BufferSize;
    bar.Advance(static_cast<int64_t>(done));
  }
  if (rest != 0) {
    if (random && whole == 0) FillRandom(buffer);
    errors += FileWrite(handle, buffer, rest);
  }
  errors += FileSync(handle);
  errors += FileClose(handle);
  bar.Fill();
  if (pass < RunSettings.WipePasses) bar.MoveToStart();
  return errors == 0;
}

}  // namespace

bool WipeFile(std::string_view path) {
  uint8_t* buffer = WorkBuffers.Buffer[0];
  if (RunSettings.WipeRandom == 0) std::memset(buffer, 0, BufferSize);
  const std::string name(path);
  bool complete = true;
  for (int pass = 1; pass <= RunSettings.WipePasses; ++pass) {
    if (!WipePass(name, pass, buffer)) complete = false;
  }
  return complete;
}

bool FileExists(std::string_view path) {
  const std::string name(path);
  FileHandle handle;
  if (FileOpen(name.c_str(), FileModeRead, handle) != 0) return false;
  FileClose(handle);
  return true;
}
