#include "app/files_ahead.h"

#include <algorithm>
#include <chrono>

#include "cipher/cipher_workers.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"

namespace {

// On a disk, files to decrypt larger than this wait for their turn: the
// run's workers decipher them faster than one thread ahead (in memory the
// copies into and out of it set the pace, and run side by side). A file
// to encrypt is one chain whatever runs it, and chains of several files
// run side by side ahead.
constexpr uint64_t LargestDecryptedAhead = uint64_t{1} << 20;
// Threads whose files are ciphered and flushed at once: the syncs of
// small files are what they overlap, each thread waiting in one. Each
// holds one work buffer, so that the buffers of the files in flight stay
// within 16 × 63.5 KiB.
constexpr int AheadThreads = 16;
// Files begun beyond the one whose turn it is: each waiting file holds two
// descriptors (its source and its unnamed result) and no buffer.
constexpr int Window = 48;
// The bytes of the files begun beyond the one whose turn it is, at most
// (one such file may be larger): their results take their room on the
// disk before the sources before them free theirs.
constexpr uint64_t MostBytesAhead = uint64_t{1} << 30;
// Descriptors left free beside the files ahead: the tree walk's reserve
// for the file whose turn it is, the report and the rest of the run.
constexpr std::size_t KeptFree = 64;
// How often an idle thread looks at the leases of the files waiting for
// their turns: a program that opens one to write waits that long at most.
constexpr std::chrono::milliseconds LeasePoll{20};

// The files that may wait ahead with two descriptors each, where held are
// open beside them; 0 where the limit leaves no room.
int WindowFor(std::size_t held) {
  const std::size_t limit = OpenFileLimit();
  const std::size_t used = held + KeptFree;
  if (limit <= used) return 0;
  return static_cast<int>(std::min<std::size_t>(Window, (limit - used) / 2));
}

// On one or two processors the run's own thread and workers leave no
// processor for a chain of its own per file: the files' chains share one.
bool FewProcessors() {
  return CipherThreadsFor(MaxWorkBuffers) < 3;
}

}  // namespace

AheadPlace FilesAhead::Fit(const RunSettings& settings, FileSystem& fs, DirHandle dir,
                           DirHandle output) {
  if (settings.Ahead == FilesInFlight::Off || settings.Mode == RunMode::Status ||
      settings.ReadOnly != ReadOnlyRun::Off || settings.ConfirmEach || settings.WipeSource ||
      output == NoHandle)
    return AheadPlace::None;
  // FAT, FUSE, network and overlay mounts work one file after another:
  // most make no unnamed files, and each has checks of its own. A system
  // without unnamed files (Windows) does so everywhere.
  if (!fs.MakesUnnamedFiles() || fs.MediumOf(dir) != Medium::Local ||
      fs.MediumOf(output) != Medium::Local)
    return AheadPlace::None;
  if (settings.Ahead == FilesInFlight::Always || !fs.KeptInMemory(output)) return AheadPlace::Disk;
  // In memory the files ahead gain only processors: on three or more the
  // copies into and out of memory side by side, on one or two the
  // interleaving of their encryption chains.
  return settings.Mode == RunMode::Encrypt || !FewProcessors() ? AheadPlace::Memory
                                                               : AheadPlace::None;
}

bool FilesAhead::MayBegin() const {
  if (next_ > limit_ || next_ >= static_cast<int>(names_.size())) return false;
  return !GoesAhead(next_) || bytesAhead_ == 0 || bytesAhead_ + sizes_[next_] <= MostBytesAhead;
}

bool FilesAhead::GoesAhead(int k) const {
  // In memory one thread deciphers a file at some half the pace of the
  // run's workers: it goes ahead where the files before it give it about
  // the time it needs.
  if (where_ == AheadPlace::Memory)
    return sizes_[k] > BufferSize && (!decrypting_ || 2 * bytesBefore_[k] >= sizes_[k]);
  return !decrypting_ || sizes_[k] <= LargestDecryptedAhead;
}

FilesAhead::FilesAhead(FileSystem& fs, const CipherKey& key, const CryptSettings& crypt,
                       const FilePlace& place, const std::vector<std::string>& names,
                       const std::vector<uint64_t>& sizes, bool decrypting, AheadPlace where,
                       std::size_t held)
    : fs_(fs),
      key_(key),
      crypt_(crypt),
      place_(place),
      names_(names),
      sizes_(sizes),
      decrypting_(decrypting),
      where_(where),
      stopped_([this] { return stop_.load(); }),
      window_(WindowFor(held)),
      files_(names.size()),
      done_(names.size(), false),
      bytesBefore_(names.size(), 0) {
  for (std::size_t k = 1; k < names.size(); ++k)
    bytesBefore_[k] = bytesBefore_[k - 1] + sizes[k - 1];
  int going = 0;
  for (int k = 1; k < static_cast<int>(names.size()); ++k) going += GoesAhead(k) ? 1 : 0;
  const bool few = FewProcessors();
  for (int g = 0; !decrypting && few && g < UsableProcessors(); ++g)
    chains_.push_back(std::make_unique<ChainGroup>(key));
  // In memory one thread per processor beside the run's own, unless their
  // chains meet.
  const int most =
      where == AheadPlace::Memory && !few ? CipherThreadsFor(MaxWorkBuffers) - 1 : AheadThreads;
  const int threads = std::min({most, going, window_});
  ClearVectorRegisters();  // a new thread starts with a copy of this one's
  for (int t = 0; t < threads; ++t) {
    auto thread = std::make_unique<SignalFreeThread>();
    if (!thread->Start([](void* self) { static_cast<FilesAhead*>(self)->Work(); }, this))
      break;  // the files left run at their turns
    threads_.push_back(std::move(thread));
  }
}

FilesAhead::~FilesAhead() {
  StopThreads();
  // files_ go with their handles: each unnamed file with its descriptor.
}

void FilesAhead::StopThreads() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wanted_.notify_all();
  for (const std::unique_ptr<SignalFreeThread>& thread : threads_) thread->Join();
  threads_.clear();
}

bool FilesAhead::DropAhead() {
  if (dropped_) return false;
  dropped_ = true;
  StopThreads();
  // Each file begun has ended by now, its work done or given up.
  const std::lock_guard lock(mutex_);
  const bool begun = next_ > turn_ + 1;
  for (int k = turn_ + 1; k < next_; ++k) files_[k].reset();
  return begun;
}

void FilesAhead::Work() {
  // Ciphered here, one buffer at a time, beside the other threads' files.
  const std::size_t n = started_++;
  CipherWorkers workers(0, chains_.empty() ? nullptr : chains_[n % chains_.size()].get());
  WorkBufferSet buffers;
  if (!AllocateWorkBuffers(buffers, 1)) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!wanted_.wait_for(lock, LeasePoll, [&] { return stop_ || MayBegin(); })) {
      DropBrokenLeases();
      continue;
    }
    if (stop_) break;
    const int k = next_++;
    if (GoesAhead(k)) bytesAhead_ += sizes_[k];  // until its turn
    if (!GoesAhead(k) || stopped_()) {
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

void FilesAhead::DropBrokenLeases() {
  const auto now = std::chrono::steady_clock::now();
  if (now - leasesSeen_ < LeasePoll) return;  // another thread just looked
  leasesSeen_ = now;
  // Dropped, the source's handle lets the program go on at once; the file
  // then runs at its turn, as one file after another.
  for (int k = turn_ + 1; k < next_; ++k)
    if (done_[k] && files_[k] && files_[k]->LeaseBroken()) files_[k].reset();
}

FileAhead* FilesAhead::TakeTurn(int k) {
  std::unique_lock lock(mutex_);
  const bool first = turn_ < 0;
  if (!first) files_[turn_].reset();  // finished: its handles are closed
  turn_ = k;
  limit_ = k + window_;
  const bool begun = next_ > k;
  // Not begun: this one runs at its turn, and no thread may take it.
  if (!begun) next_ = k + 1;
  const bool wentAhead = begun && GoesAhead(k);
  if (wentAhead) bytesAhead_ -= sizes_[k];
  // A whole window may begin at the first turn, and where a large file's
  // bytes leave the window; one more file at each other turn.
  if (first || (wentAhead && sizes_[k] > BufferSize)) {
    wanted_.notify_all();
  } else {
    wanted_.notify_one();
  }
  if (!begun) return nullptr;
  // The break flag is this thread's to read: a break that comes while k
  // is still ahead stops every file ahead at its next poll.
  while (!done_[k]) {
    ended_.wait_for(lock, std::chrono::milliseconds(10));
    if (BreakWaiting()) stop_ = true;
  }
  return files_[k].get();
}
