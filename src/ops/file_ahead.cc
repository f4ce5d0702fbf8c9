#include "ops/file_ahead.h"

void FileAhead::Relay::Attach(CryptProgress& line) {
  line_ = &line;
  // A body done ahead shows its size, then its full bar at once (BodyComplete).
  if (started_) line.BodyStarts(size_);
}

void FileAhead::Relay::BodyStarts(uint32_t size) {
  if (line_ != nullptr) return line_->BodyStarts(size);
  started_ = true;
  size_ = size;
}

void FileAhead::Relay::BodyAdvanced(int64_t bytesDone) {
  if (line_ != nullptr) line_->BodyAdvanced(bytesDone);
}

FileAhead::FileAhead(FileSystem& fs, const CipherKey& key, const CryptSettings& settings,
                     const FilePlace& place, bool decrypting)
    : fs_(fs), key_(key), settings_(settings), place_(place), decrypting_(decrypting) {}

void FileAhead::RunAhead(CipherWorkers& workers, const WorkBufferSet& buffers,
                         const std::function<bool()>& stopped) {
  relay_.stopped_ = &stopped;
  context_.emplace(CryptContext{fs_, key_, workers, buffers, settings_});
  job_.emplace(CryptJob{*context_, place_, relay_});
  job_->TempUnnamed = true;
  ready_ = !(decrypting_ ? DecryptUntilNamed(*job_) : EncryptUntilNamed(*job_)).has_value();
  relay_.stopped_ = nullptr;  // no poll after this call
}

CryptOutcome FileAhead::Finish(const CryptContext& run, CryptProgress& progress) {
  // The checks of the turn come first, the line after them: what the
  // file's line shows is all of one run of the file.
  if (ready_ && StillAsOpened(*job_) && NameTemp(*job_)) {
    relay_.Attach(progress);
    return NameResult(*job_);
  }
  // Dropped: the source as it was, the unnamed file gone with its handle.
  if (job_) {
    (void)job_->Temp.Close();
    (void)job_->Source.Close();
  }
  return decrypting_ ? DecryptFile(run, place_, progress) : EncryptFile(run, place_, progress);
}

bool FileAhead::LeaseBroken() {
  return ready_ && job_->Lease != LeaseKind::None &&
         fs_.LeaseNow(job_->Source.Handle(), job_->Lease) != LeaseState::Held;
}
