#include "ops/wipe_file.h"

#include <cstring>

#include "platform/random_source.h"

namespace {

// 32512 words, each a draw below 65535.
void FillRandom(uint8_t* buffer) {
  FillRandomWords(buffer, BufferSize / 2);
}

// The pass's writes from offset 0 over size bytes.
unsigned WriteOver(FileSystem& fs, FileHandle handle, uint64_t size, bool random, uint8_t* buffer,
                   CryptProgress& progress) {
  const uint64_t whole = size / BufferSize;
  const uint32_t rest = static_cast<uint32_t>(size % BufferSize);
  unsigned errors = 0;
  uint64_t done = 0;
  for (uint64_t i = 0; i < whole; ++i) {
    if (random) FillRandom(buffer);
    if (fs.WriteAt(handle, buffer, BufferSize, done) != FsError::None) ++errors;
    done += BufferSize;
    progress.WipeAdvanced(static_cast<int64_t>(done));
  }
  if (rest != 0) {
    if (random && whole == 0) FillRandom(buffer);
    if (fs.WriteAt(handle, buffer, rest, done) != FsError::None) ++errors;
  }
  return errors;
}

// One pass from offset 0 over the length the look before it confirmed;
// the file keeps its length. The sync makes the overwriting reach the disk
// before the next pass or the delete, instead of being merged in the cache
// and dropped with the file.
bool WipePass(const CryptContext& context, const SourceWatch& watch, int pass,
              CryptProgress& progress) {
  FileSystem& fs = context.Fs;
  // Only a regular file has a length to stop at.
  if (!watch.Seen.Regular) return false;
  progress.WipePassStarts(pass, watch.Seen.Size);
  unsigned errors = WriteOver(fs, watch.Handle, watch.Seen.Size, context.Settings.Wipe.Random,
                              context.Buffers.Buffer[0], progress);
  if (fs.Sync(watch.Handle) != FsError::None) ++errors;
  progress.WipePassEnds(pass, pass == context.Settings.Wipe.Passes);
  return errors == 0;
}

}  // namespace

WipeEnd WipeFile(const CryptContext& context, SourceWatch& watch, CryptProgress& progress,
                 bool justLooked) {
  if (!context.Settings.Wipe.Random) std::memset(context.Buffers.Buffer[0], 0, BufferSize);
  WipeEnd end;
  for (int pass = 1; pass <= context.Settings.Wipe.Passes; ++pass) {
    // One step in a loop that a break may end after any pass.
    if (pass > 1 || !justLooked) {
      end.StoppedBy = Look(context.Fs, watch);
      if (end.StoppedBy != Watched::Unchanged) return end;
    }
    if (!WipePass(context, watch, pass, progress)) end.PassFailed = true;
    if (!Retake(context.Fs, watch)) {
      end.StoppedBy = Watched::Unreadable;
      return end;
    }
    // A whole pass has overwritten every byte: the file may go now.
    if (pass < context.Settings.Wipe.Passes && progress.WipeShouldStop()) break;
  }
  return end;
}
