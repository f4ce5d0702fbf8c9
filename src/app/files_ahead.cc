#include "app/files_ahead.h"

#include <algorithm>

#include "cipher/cipher_workers.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"

namespace {

// Files larger than this wait for their turn: the run's workers cipher
// them faster than one thread ahead, and their write-out overlaps anyway.
constexpr uint64_t LargestAhead = uint64_t{1} << 20;
// Threads whose files are ciphered and flushed at once: the syncs of
// small files are what they overlap, each thread waiting in one. Each
// holds one work buffer, so that the buffers of the files in flight stay
// within 16 × 63.5 KiB.
constexpr int AheadThreads = 16;
// Files begun beyond the one whose turn it is: each waiting file holds two
// descriptors (its source and its unnamed result) and no buffer.
constexpr int Window = 48;
// Descriptors left free beside the files ahead: the tree walk's reserve
// for the file whose turn it is, the report and the rest of the run.
constexpr std::size_t KeptFree = 64;

// The files that may wait ahead with two descriptors each, where held are
// open beside them; 0 where the limit leaves no room.
int WindowFor(std::size_t held) {
  const std::size_t limit = OpenFileLimit();
  const std::size_t used = held + KeptFree;
  if (limit <= used) return 0;
  return static_cast<int>(std::min<std::size_t>(Window, (limit - used) / 2));
}

}  // namespace

bool FilesAhead::Fit(const RunSettings& settings, FileSystem& fs, DirHandle dir, DirHandle output) {
  if (settings.Ahead == FilesInFlight::Off || settings.Mode == RunMode::Status ||
      settings.ReadOnly != ReadOnlyRun::Off || settings.ConfirmEach || settings.WipeSource ||
      output == NoHandle)
    return false;
  // FAT, FUSE, network and overlay mounts work one file after another:
  // most make no unnamed files, and each has checks of its own.
  if (fs.MediumOf(dir) != Medium::Local || fs.MediumOf(output) != Medium::Local) return false;
  return settings.Ahead == FilesInFlight::Always || !fs.KeptInMemory(output);
}

FilesAhead::FilesAhead(FileSystem& fs, const CipherKey& key, const CryptSettings& crypt,
                       const FilePlace& place, const std::vector<std::string>& names,
                       const std::vector<uint64_t>& sizes, bool decrypting, std::size_t held)
    : fs_(fs),
      key_(key),
      crypt_(crypt),
      place_(place),
      names_(names),
      sizes_(sizes),
      decrypting_(decrypting),
      stopped_([this] { return stop_.load() || BreakWaiting(); }),
      window_(WindowFor(held)),
      files_(names.size()),
      done_(names.size(), false) {
  const int threads = std::min({AheadThreads, static_cast<int>(names.size()) - 1, window_});
  ClearVectorRegisters();  // a new thread starts with a copy of this one's
  for (int t = 0; t < threads; ++t) {
    std::thread thread = ThreadWithoutSignals([this] { Work(); });
    if (!thread.joinable()) break;  // the files left run at their turns
    threads_.push_back(std::move(thread));
  }
}

FilesAhead::~FilesAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wanted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // files_ go with their handles: each unnamed file with its descriptor.
}

void FilesAhead::Work() {
  // Ciphered here, one buffer at a time: a file ahead is small.
  CipherWorkers workers(0);
  WorkBufferSet buffers;
  if (!AllocateWorkBuffers(buffers, 1)) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [&] {
      return stop_ || (next_ <= limit_ && next_ < static_cast<int>(names_.size()));
    });
    if (stop_) break;
    const int k = next_++;
    if (sizes_[k] > LargestAhead || stopped_()) {
      done_[k] = true;
      ended_.notify_all();
      continue;
    }
    FilePlace place = place_;
    place.Name = names_[k];
    auto file = std::make_unique<FileAhead>(fs_, key_, crypt_, place, decrypting_);
    lock.unlock();
    file->RunAhead(workers, buffers, stopped_);
    lock.lock();
    files_[k] = std::move(file);
    done_[k] = true;
    ended_.notify_all();
  }
  lock.unlock();
  FreeWorkBuffers(buffers);
}

FileAhead* FilesAhead::TakeTurn(int k) {
  std::unique_lock lock(mutex_);
  if (turn_ >= 0) files_[turn_].reset();  // finished: its handles are closed
  turn_ = k;
  limit_ = k + window_;
  if (next_ <= k) {
    // Not begun: this one runs at its turn, and no thread may take it.
    next_ = k + 1;
    wanted_.notify_all();
    return nullptr;
  }
  wanted_.notify_all();
  ended_.wait(lock, [&] { return done_[k]; });
  return files_[k].get();
}
