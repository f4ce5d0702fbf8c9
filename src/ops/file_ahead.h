// A file of a batch worked on ahead of its turn: read, ciphered, written
// into a file without a name in its output directory and flushed, on a
// thread of its own, while the files before it take their names. At its
// turn the result is named VK.TMP and replaces the source as it would
// have one file after another; a file whose work ahead did not end in a
// result, or whose source changed since, is worked on again at its turn,
// so that its line and outcome are always those of the run one file
// after another. Never with a wipe (/o): the wipe needs the run's buffers.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "ops/crypt_file.h"
#include "ops/crypt_job.h"

class FileAhead {
 public:
  // The parts of the run it names outlive it; place is copied.
  FileAhead(FileSystem& fs, const CipherKey& key, const CryptSettings& settings,
            const FilePlace& place, bool decrypting);
  FileAhead(const FileAhead&) = delete;
  FileAhead& operator=(const FileAhead&) = delete;

  // The work up to the result flushed and unnamed, once, on any thread,
  // ciphered there through workers and buffers (those of that thread,
  // which outlive the call). stopped is polled as a break would be: true
  // ends the work there, and the file is left to its turn.
  void RunAhead(CipherWorkers& workers, const WorkBufferSet& buffers,
                const std::function<bool()>& stopped);
  // At the file's turn, once RunAhead has returned: the file's outcome,
  // its steps told to progress. run is the run's own context, for a file
  // worked on again.
  CryptOutcome Finish(const CryptContext& run, CryptProgress& progress);
  // Once RunAhead has returned, before the turn: whether the result is
  // ready but the source's lease broke since (a program opens it to write).
  [[nodiscard]] bool LeaseBroken();

 private:
  // Records the body's start while the work is ahead (its bar is full by
  // its turn); once attached, shows it on the file's line and passes every
  // later step on.
  class Relay : public CryptProgress {
   public:
    void Attach(CryptProgress& line);
    void BodyStarts(uint32_t size) override;
    void BodyAdvanced(int64_t bytesDone) override;
    void BodyComplete() override { line_->BodyComplete(); }
    bool BreakRequested() override {
      return line_ != nullptr ? line_->BreakRequested() : (*stopped_)();
    }
    void WipeStarts() override { line_->WipeStarts(); }
    void WipePassStarts(int pass, uint64_t size) override { line_->WipePassStarts(pass, size); }
    void WipeAdvanced(int64_t bytesDone) override { line_->WipeAdvanced(bytesDone); }
    void WipePassEnds(int pass, bool last) override { line_->WipePassEnds(pass, last); }
    bool WipeShouldStop() override { return line_->WipeShouldStop(); }

    const std::function<bool()>* stopped_ = nullptr;

   private:
    CryptProgress* line_ = nullptr;
    bool started_ = false;
    uint32_t size_ = 0;
  };

  FileSystem& fs_;
  const CipherKey& key_;
  const CryptSettings& settings_;
  const FilePlace place_;
  const bool decrypting_;
  Relay relay_;
  std::optional<CryptContext> context_;  // the thread's own, from RunAhead on
  std::optional<CryptJob> job_;
  bool ready_ = false;  // the work ahead ended in a result ready for its name
};
