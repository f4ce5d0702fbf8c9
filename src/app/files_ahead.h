// The files of one directory's selection worked on ahead of their turns
// (ops/file_ahead.h), so that their syncs overlap: while file i takes its
// name, a few threads read, cipher, write and flush the small files after
// it into unnamed files. Their names change in order, one at each file's
// turn, by the batch loop; a break or a fatal end drops every file begun
// ahead, its source untouched and its unnamed file gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "cipher/chain_group.h"
#include "ops/file_ahead.h"
#include "ops/work_buffers.h"
#include "platform/thread.h"

// Where a selection's files may go ahead, which decides which of them do.
enum class AheadPlace : uint8_t {
  None,    // one file after another
  Disk,    // syncs that wait for the disk: every small file, and when encrypting every file
  Memory,  // tmpfs, with no sync to overlap: only files of several buffers, whose chains
           // run side by side (interleaved on few processors, which decrypt none ahead)
};

class FilesAhead {
 public:
  // Where a selection's files may go ahead in this run, into output
  // (NoHandle: none) from dir: modes e and d one file after another's way
  // (no /a, which asks before each file; no wipe), both directories on a
  // local file system that makes unnamed files; in memory decrypting
  // only on three processors or more, and as on a disk where the setting
  // says always.
  static AheadPlace Fit(const RunSettings& settings, FileSystem& fs, DirHandle dir,
                        DirHandle output);

  // Starts the threads for names (sizes: theirs as listed) in place's
  // directories; nothing is begun before the first TakeTurn. held: the
  // descriptors a tree's walk holds open meanwhile, beside which the
  // files ahead must leave the walk's reserve free.
  FilesAhead(FileSystem& fs, const CipherKey& key, const CryptSettings& crypt,
             const FilePlace& place, const std::vector<std::string>& names,
             const std::vector<uint64_t>& sizes, bool decrypting, AheadPlace where,
             std::size_t held);
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;
  // Stops the threads at their next poll and drops every file not finished.
  ~FilesAhead();

  // File k's turn (from 0, each once, in order): lets the files up to
  // the window after it begin, waits until k's work ahead has ended and hands
  // it over; nullptr where k is not worked on ahead (not one that goes
  // ahead there, or not begun yet), which then runs one file after another's way. The file
  // handed over before is dropped.
  FileAhead* TakeTurn(int k);
  // A full disk at the turn's file: stops the threads and drops every file
  // begun beyond it, whose unnamed files free their room; the files left
  // run at their turns. Whether any was begun (once: false after that).
  bool DropAhead();
  // Where the chains of the files at their turns meet those ahead: on one
  // processor, where the run ciphers on its own thread; nullptr elsewhere.
  ChainGroup* TurnChains() const { return chains_.size() == 1 ? chains_[0].get() : nullptr; }

 private:
  void Work();
  void StopThreads();       // at their next poll; joined
  void DropBrokenLeases();  // under the lock
  bool GoesAhead(int k) const;
  bool MayBegin() const;  // under the lock: whether the next file may be taken now

  FileSystem& fs_;
  const CipherKey& key_;
  const CryptSettings& crypt_;
  const FilePlace place_;
  const std::vector<std::string>& names_;
  const std::vector<uint64_t>& sizes_;
  const bool decrypting_;
  const AheadPlace where_;
  const std::function<bool()> stopped_;
  const int window_;  // files begun at most beyond the one whose turn it is
  // On few processors the threads' encryption chains meet in one group
  // per processor, one thread interleaving the pieces of several files.
  std::vector<std::unique_ptr<ChainGroup>> chains_;
  std::atomic<int> started_{0};  // threads started: the next one's group

  std::vector<std::unique_ptr<SignalFreeThread>> threads_;
  std::mutex mutex_;
  std::condition_variable wanted_;  // more files may begin, or the threads are to end
  std::condition_variable ended_;   // a file's work ahead ended
  std::vector<std::unique_ptr<FileAhead>> files_;
  std::vector<bool> done_;
  std::vector<uint64_t> bytesBefore_;  // of the files before each in the selection
  int next_ = 0;                       // the next file to begin or pass by
  int limit_ = -1;                     // files up to this one may begin
  int turn_ = -1;                      // the file whose turn it is
  uint64_t bytesAhead_ = 0;            // the sizes of the files begun beyond the turn's
  std::atomic<bool> stop_{false};      // the files ahead stop at their next poll: the run ends
  bool dropped_ = false;               // DropAhead came: the rest one file after another
  std::chrono::steady_clock::time_point leasesSeen_{};  // the last look at the files' leases
};
