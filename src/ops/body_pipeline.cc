// Piece k of a body lives in work buffer k % count. The sink takes the
// pieces in order; once it has taken piece k, its buffer is free and piece
// k + count may be read. The reads, the sink's work and the ciphering
// overlap: the reader runs up to the work buffers ahead, on a thread of
// its own where the buffers are independent of each other and the sink
// writes a file, or on this thread between the sink's pieces: in CBC
// encryption (whose one chain runs on a worker), where the sink's work is
// small (the read-only passes: a thread's wake-ups would cost more than
// they overlap), or where there is nothing to overlap (no workers, a
// small body).
//
// Reads, ciphering and writes are those of reading a whole cycle of
// buffers, ciphering it and writing it: the same calls with the same
// bytes, only interleaved. A break is polled before piece k is allowed to
// be read; the pieces allowed before it still reach the sink.
//
// In any order (a check that only folds XORs), none of that: each thread
// takes the next piece from a counter into a work buffer of its own,
// reads, ciphers and hands it to the sink; nothing waits for another
// piece, and this thread polls and reports between its own.
#include "ops/body_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "format/file_header.h"
#include "platform/byte_order.h"
#include "platform/secure_zero.h"
#include "platform/thread.h"

namespace {

// Bytes of piece k read from the source, ciphered, and handed to the sink.
struct Piece {
  uint32_t Read, Cipher, Out;
};

// Filler bytes carry no meaning; zeros keep stale buffer contents out of the file.
void ZeroFiller(uint8_t* buffer, const Piece& piece) {
  if (piece.Cipher > piece.Read) std::memset(buffer + piece.Read, 0, piece.Cipher - piece.Read);
}

class Pipeline : public BufferFiller, public LaneWork {
 public:
  Pipeline(const CryptContext& context, FileHandle source, const BodyRun& run,
           CryptProgress& progress, BodySink& sink)
      : c_(context),
        source_(source),
        run_(run),
        progress_(progress),
        sink_(sink),
        count_(static_cast<uint64_t>(context.Buffers.Count)),
        pieces_((run.ReadBytes + BufferSize - 1) / BufferSize),
        // Whole cycles of the plaintext's size, the shorter side.
        cyclePieces_(std::min(run.ReadBytes, run.SinkBytes) / (count_ * BufferSize) * count_) {}

  BodyEnd Run();
  FsError Fill(uint64_t k, uint8_t* buffer, uint32_t length) override;
  void RunLane(int lane) override;

 private:
  Piece PieceAt(uint64_t k) const {
    const uint64_t at = k * BufferSize;
    const auto read = static_cast<uint32_t>(std::min<uint64_t>(BufferSize, run_.ReadBytes - at));
    const auto cipher = static_cast<uint32_t>(BodyLength(read));
    const uint64_t out = run_.SinkBytes > at ? run_.SinkBytes - at : 0;
    return {read, cipher, static_cast<uint32_t>(std::min<uint64_t>(cipher, out))};
  }
  bool PollsBefore(uint64_t k) const {
    return run_.EveryPiece || (k % count_ == 0 && k < cyclePieces_);
  }

  void Allow(uint64_t k);
  bool ReadNext(std::unique_lock<std::mutex>& lock);
  bool Next(uint64_t k, uint64_t& ticket);
  bool StartReader();
  void Reader();
  static void ReaderMain(void* self);
  bool PieceWasRead(uint64_t ticket);
  void Report(uint64_t k);
  BodyEnd RunInAnyOrder();
  bool GoOn();
  BodyEnd Ended(bool sinkStopped);

  const CryptContext& c_;
  const FileHandle source_;
  const BodyRun& run_;
  CryptProgress& progress_;
  BodySink& sink_;
  const uint64_t count_, pieces_, cyclePieces_;
  SignalFreeThread reader_;
  bool threaded_ = false;
  uint64_t ahead_ = 1;  // on this thread: pieces read before the sink's

  std::mutex mutex_;
  std::condition_variable readable_;  // a piece was read, or the reader ended
  std::condition_variable allowed_;   // a piece may be read, or the reader is to end
  uint64_t allowedTo_ = 0;            // pieces that may be read
  uint64_t read_ = 0;                 // pieces read and handed to the workers
  uint64_t tickets_[MaxWorkBuffers] = {};
  bool noMore_ = false;      // no piece beyond allowedTo_ will be allowed
  bool stop_ = false;        // the reader ends at once
  bool broke_ = false;       // a break poll said so
  bool readFailed_ = false;  // with ReadFailureStops
  bool readerEnded_ = false;
  bool writerWaits_ = false, readerWaits_ = false;
  FsError readError_ = FsError::None;  // the first failed read's

  // In any order: the next piece to take, the pieces the sink took, and
  // whether the lanes are to stop (a break, a failed read, the sink).
  std::atomic<uint64_t> nextPiece_{0}, piecesDone_{0};
  std::atomic<bool> halt_{false}, sinkStopped_{false};
};

// Piece k's buffer is free: the break poll before it, then the reader may go on.
void Pipeline::Allow(uint64_t k) {
  if (k >= pieces_) return;
  const bool broke = PollsBefore(k) && progress_.BreakRequested();
  std::lock_guard<std::mutex> lock(mutex_);
  if (noMore_) return;
  if (broke) {
    broke_ = noMore_ = true;
  } else {
    allowedTo_ = k + 1;
  }
  // Woken for each buffer: reads in bursts would hand the workers bursts,
  // and wake one worker per buffer of each.
  if (readerWaits_) allowed_.notify_one();
}

// A read of count bytes that got fewer: the file ends inside the piece,
// shorter than its header says, which the body counts as a failed read.
FsError WholePiece(FsError error, std::size_t got, std::size_t count) {
  return error == FsError::None && got < count ? FsError::Io : error;
}

// With ReadOnWorkers, on the worker about to cipher piece k: the piece
// with the block before it (the chaining block the pass starts from, for
// the first).
FsError Pipeline::Fill(uint64_t k, uint8_t* buffer, uint32_t) {
  const Piece piece = PieceAt(k);
  const uint64_t at = run_.BodyOffset + k * BufferSize;
  std::size_t got;
  FsError error;
  if (k == 0) {
    Store32(buffer - 8, run_.ChainLeft);
    Store32(buffer - 4, run_.ChainRight);
    error = c_.Fs.ReadAt(source_, buffer, piece.Read, at, got);
    error = WholePiece(error, got, piece.Read);
  } else {
    error = c_.Fs.ReadAt(source_, buffer - 8, piece.Read + 8, at - 8, got);
    error = WholePiece(error, got, piece.Read + 8);
  }
  ZeroFiller(buffer, piece);
  return error;
}

// Reads piece read_ into its buffer and hands it to the workers (or hands
// it to be read there), with the lock released meanwhile; false when a
// failed read ends the body.
bool Pipeline::ReadNext(std::unique_lock<std::mutex>& lock) {
  const uint64_t k = read_;
  lock.unlock();
  uint8_t* buffer = c_.Buffers.Buffer[k % count_];
  const Piece piece = PieceAt(k);
  FsError error = FsError::None;
  if (!run_.ReadOnWorkers) {
    std::size_t got;
    error = c_.Fs.Read(source_, buffer, piece.Read, got);
    error = WholePiece(error, got, piece.Read);
    ZeroFiller(buffer, piece);
  }
  const bool stops = error != FsError::None && run_.ReadFailureStops;
  const uint64_t ticket = stops                ? 0
                          : run_.ReadOnWorkers ? c_.Workers.Submit(buffer, piece.Cipher, *this, k)
                                               : c_.Workers.Submit(buffer, piece.Cipher);
  lock.lock();
  if (readError_ == FsError::None) readError_ = error;
  if (stops) {
    readFailed_ = true;
    return false;
  }
  tickets_[k % count_] = ticket;
  read_ = k + 1;
  if (writerWaits_) readable_.notify_one();
  return true;
}

void Pipeline::Reader() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (read_ < pieces_ && !stop_) {
    if (read_ < allowedTo_) {
      if (!ReadNext(lock)) break;
    } else if (noMore_) {
      break;
    } else {
      readerWaits_ = true;
      allowed_.wait(lock);
      readerWaits_ = false;
    }
  }
  readerEnded_ = true;
  if (writerWaits_) readable_.notify_one();
}

void Pipeline::ReaderMain(void* self) {
  static_cast<Pipeline*>(self)->Reader();
}

// Waits until piece k is read, or reads it (and up to ahead_ more) here;
// false when the reader ended before it.
bool Pipeline::Next(uint64_t k, uint64_t& ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (threaded_) {
    while (read_ <= k && !readerEnded_) {
      writerWaits_ = true;
      readable_.wait(lock);
      writerWaits_ = false;
    }
  } else {
    const uint64_t until = std::min(allowedTo_, k + ahead_);
    while (read_ < until && !readFailed_ && ReadNext(lock)) {
    }
  }
  if (read_ <= k) return false;
  ticket = tickets_[k % count_];
  return true;
}

bool Pipeline::StartReader() {
  // The reader takes no signals: they stay with the caller's thread.
  ClearVectorRegisters();  // a new thread starts with a copy of this one's
  return reader_.Start(ReaderMain, this);
}

// A piece read on a worker: a failed read ends the body there.
bool Pipeline::PieceWasRead(uint64_t ticket) {
  const FsError error = c_.Workers.FillErrorOf(ticket);
  if (error == FsError::None) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (readError_ == FsError::None) readError_ = error;
  readFailed_ = true;
  return false;
}

void Pipeline::Report(uint64_t k) {
  if (!run_.EveryPiece && k >= cyclePieces_) return;
  const uint64_t done = std::min<uint64_t>((k + 1) * BufferSize, run_.ReadBytes);
  progress_.BodyAdvanced((run_.ProgressBase + static_cast<int64_t>(done)) / run_.ProgressShare);
}

// A lane of a pass in any order: pieces from the counter until none is
// left or the pass halts. Lane 0, this thread, polls before each piece
// but its first (the pass polled just before it began).
void Pipeline::RunLane(int lane) {
  uint8_t* const buffer = c_.Buffers.Buffer[lane];
  for (bool first = true; !halt_.load(std::memory_order_relaxed); first = false) {
    const uint64_t k = nextPiece_.fetch_add(1, std::memory_order_relaxed);
    if (k >= pieces_ || (lane == 0 && !first && !GoOn())) return;
    const Piece piece = PieceAt(k);
    uint64_t hash = 0;
    const FsError error = c_.Workers.RunFilled(buffer, piece.Cipher, *this, k, hash);
    if (error != FsError::None) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (readError_ == FsError::None) readError_ = error;
      readFailed_ = true;
      halt_.store(true, std::memory_order_relaxed);
      return;
    }
    if (!sink_.Take(k, buffer, piece.Out, hash)) {
      sinkStopped_.store(true, std::memory_order_relaxed);
      halt_.store(true, std::memory_order_relaxed);
      return;
    }
    piecesDone_.fetch_add(1, std::memory_order_relaxed);
  }
}

// On this thread, before a piece it took: the progress so far, then the
// break poll; false halts the pass.
bool Pipeline::GoOn() {
  const uint64_t done = piecesDone_.load(std::memory_order_relaxed);
  if (done != 0) Report(done - 1);
  if (!progress_.BreakRequested()) return true;
  broke_ = true;
  halt_.store(true, std::memory_order_relaxed);
  return false;
}

// The checksum and the block mixes are XORs, which any order of the
// pieces gives alike: no piece waits for the one before it.
BodyEnd Pipeline::RunInAnyOrder() {
  CipherWorkers& workers = c_.Workers;
  workers.Begin(run_.Mode, c_.Key, run_.ChainRight, run_.ChainLeft, run_.Hashes);
  broke_ = pieces_ != 0 && progress_.BreakRequested();
  if (pieces_ != 0 && !broke_) {
    const auto lanes = std::min({pieces_, count_, static_cast<uint64_t>(workers.Lanes())});
    workers.Spread(*this, static_cast<int>(lanes));
    if (piecesDone_.load(std::memory_order_relaxed) == pieces_) Report(pieces_ - 1);
  }
  return Ended(sinkStopped_.load(std::memory_order_relaxed));
}

BodyEnd Pipeline::Run() {
  if (run_.InAnyOrder) return RunInAnyOrder();
  CipherWorkers& workers = c_.Workers;
  const bool chained = run_.Mode == BufferMode::CbcEncrypt;
  const bool onCaller = pieces_ <= (chained ? 2u : 1u);
  workers.Begin(run_.Mode, c_.Key, run_.ChainRight, run_.ChainLeft, run_.Hashes, onCaller);
  const bool parallel = !onCaller && workers.Threads() > 0;
  for (uint64_t k = 0; k < std::min(count_, pieces_) && !broke_; ++k) Allow(k);
  threaded_ = parallel && run_.ReadApart && !run_.ReadOnWorkers && !chained && StartReader();
  // Without workers each buffer is ciphered as it is handed over: taking
  // it at once keeps it in the cache and costs nothing in overlap.
  ahead_ = parallel ? count_ : 1;
  // The CBC encryption chain keeps the sink waiting on every buffer: it
  // sleeps through half a cycle at a time.
  const uint64_t batch = chained && ahead_ > 1 ? ahead_ / 2 : 1;
  bool sinkStopped = false;
  uint64_t ticket = 0;
  for (uint64_t k = 0; !sinkStopped && Next(k, ticket); ++k) {
    if (batch > 1 && k % batch == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.Await(tickets_[(std::min(k + batch, read_) - 1) % count_]);
    }
    workers.Await(ticket);
    if (run_.ReadOnWorkers && !PieceWasRead(ticket)) break;
    const uint64_t hash = run_.Hashes.Buffers ? workers.HashOf(ticket) : 0;
    Report(k);
    const Piece piece = PieceAt(k);
    sinkStopped = !sink_.Take(k, c_.Buffers.Buffer[k % count_], piece.Out, hash);
    if (!sinkStopped) Allow(k + count_);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    noMore_ = true;
    stop_ = sinkStopped;
    if (readerWaits_) allowed_.notify_one();
  }
  if (threaded_) reader_.Join();
  return Ended(sinkStopped);
}

BodyEnd Pipeline::Ended(bool sinkStopped) {
  BodyEnd end;
  end.Pass = c_.Workers.Finish();
  end.ReadError = readError_;
  if (sinkStopped) {
    end.Stop = BodyStop::SinkStopped;
  } else if (readFailed_) {
    end.Stop = BodyStop::ReadFailed;
  } else if (broke_) {
    end.Stop = BodyStop::Break;
  }
  return end;
}

}  // namespace

BodyEnd RunBody(const CryptContext& context, FileHandle source, const BodyRun& run,
                CryptProgress& progress, BodySink& sink) {
  if (context.Buffers.Count <= 0) return {};
  return Pipeline(context, source, run, progress, sink).Run();
}
