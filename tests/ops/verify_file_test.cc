#include "ops/verify_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "cipher/cipher.h"
#include "format/file_header.h"
#include "fs/directory.h"
#include "ops/crypt_fixture.h"
#include "ops/work_buffers.h"
#include "support/fault_file_system.h"

namespace {

constexpr std::size_t B = 65024;  // one work buffer

struct NoScreen : CryptProgress {
  void BodyStarts(uint32_t size) override { Size = size; }
  void BodyAdvanced(int64_t done) override { Last = done; }
  void BodyComplete() override { Complete = true; }
  bool BreakRequested() override {
    return Polls++ == BreakAtPoll || (BreakFrom >= 0 && Last >= BreakFrom);
  }
  void WipeStarts() override {}
  void WipePassStarts(int, uint64_t) override {}
  void WipeAdvanced(int64_t) override {}
  void WipePassEnds(int, bool) override {}
  bool WipeShouldStop() override { return false; }
  uint32_t Size = 0;
  int64_t Last = 0;
  bool Complete = false;
  int Polls = 0;
  int BreakAtPoll = -1;
  int64_t BreakFrom = -1;  // a break at every poll once the bar stands there
};

// Takes what it is given, and fails its nth write with Error.
struct MemorySink : OutputSink {
  FsError Write(const uint8_t* bytes, std::size_t count) override {
    if (++Writes == FailWrite) return Error;
    Bytes.append(reinterpret_cast<const char*>(bytes), count);
    return FsError::None;
  }
  std::string Bytes;
  int Writes = 0;
  int FailWrite = 0;
  FsError Error = FsError::BrokenPipe;
};

class VerifyFileTest : public CryptTest {
 protected:
  void SetUp() override {
    CryptTest::SetUp();
    key = KeySetup(reinterpret_cast<const uint8_t*>(TestPassword));
    ASSERT_EQ(scratch.Open(Faults(), CurrentDirectory, Dir()), FsError::None);
    dirHandle = scratch.Handle();
  }
  void TearDown() override {
    (void)scratch.Close();
    CryptTest::TearDown();
  }

  VerifyOutcome Run(OutputSink* sink, CryptProgress& progress, const CipherKey* withKey = nullptr) {
    const CryptContext context{Faults(), withKey ? *withKey : *key, Workers(), Buffers(), settings};
    return VerifyFile(context, {dirHandle, dirHandle, "DATEN.TXT"}, progress, sink);
  }

  VerifyOutcome Verify(const std::string& file, OutputSink* sink, CryptProgress& progress,
                       const CipherKey* withKey = nullptr) {
    PutFile(PathOf("DATEN.TXT"), file);
    const VerifyOutcome outcome = Run(sink, progress, withKey);
    EXPECT_TRUE(FileBytes(PathOf("DATEN.TXT")) == file) << "the file is never changed";
    return outcome;
  }

  Directory scratch;
  DirHandle dirHandle = NoHandle;  // scratch's
  KeyHandle key;
  CryptSettings settings;
};

// Only a body whose check holds reaches the sink, exactly its plaintext.
TEST_F(VerifyFileTest, WritesOnlyFilesWhoseCheckHolds) {
  const std::string plain = Patterned(2 * B + 9, 3);
  const std::string good = ModelEncrypt(plain, false);
  std::string damaged = good;
  damaged[31 + B + 100] ^= 0x40;
  // Equal plaintext blocks give equal ECB blocks: their words cancel in
  // the checksum, which then holds under every password.
  const std::string pairs = ModelEncrypt("Geheim!!Geheim!!", true);
  // The current format's counterpart, made by hand: body X X, and the
  // checksum of the chaining words and X.
  const std::string crafted = BlindCurrentFile({"XXXXXXXX"});
  const std::string repeated = BlindCurrentFile({Patterned(B, 4), Patterned(8, 5)});
  struct Case {
    const char* what;
    std::string file;
    const char* password;
    VerifyStep step;
    std::string out;
    uint64_t trailing;
  };
  const Case cases[] = {
      {"current format over buffers", good, TestPassword, VerifyStep::Passed, plain, 0},
      {"old format", ModelEncrypt(plain, true), TestPassword, VerifyStep::Passed, plain, 0},
      {"empty", ModelEncrypt("", false), TestPassword, VerifyStep::Passed, "", 0},
      {"one byte", ModelEncrypt("x", false), TestPassword, VerifyStep::Passed, "x", 0},
      {"trailing bytes counted, not decrypted", good + "Anhang", TestPassword, VerifyStep::Passed,
       plain, 6},
      {"wrong password", good, "Falsches", VerifyStep::ChecksumDiffers, "", 0},
      {"damaged body", damaged, TestPassword, VerifyStep::ChecksumDiffers, "", 0},
      {"cut short", good.substr(0, good.size() - 8), TestPassword, VerifyStep::Truncated, "", 0},
      {"header only of a claimed body", good.substr(0, 31), TestPassword, VerifyStep::Truncated, "",
       0},
      {"cut inside the header", good.substr(0, 27), TestPassword, VerifyStep::Truncated, "", 0},
      {"blind old-format checksum", pairs, TestPassword, VerifyStep::ChecksumBlind, "", 0},
      {"blind even with a wrong password", pairs, "Falsches", VerifyStep::ChecksumBlind, "", 0},
      {"blind current format, crafted", crafted, "Falsches", VerifyStep::ChecksumBlind, "", 0},
      {"crafted, another password", crafted, "Zweites!", VerifyStep::ChecksumBlind, "", 0},
      {"blind current format over buffers", repeated, "Drittes!", VerifyStep::ChecksumBlind, "", 0},
      {"not encrypted", plain, TestPassword, VerifyStep::WrongKind, "", 0},
      {"shorter than a header", good.substr(0, 22), TestPassword, VerifyStep::WrongKind, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyHandle caseKey = KeySetup(reinterpret_cast<const uint8_t*>(c.password));
    MemorySink sink;
    NoScreen progress;
    Faults().ForgetCalls();
    const VerifyOutcome outcome = Verify(c.file, &sink, progress, caseKey.get());
    EXPECT_EQ(outcome.Step, c.step);
    EXPECT_TRUE(sink.Bytes == c.out) << sink.Bytes.size() << " bytes written";
    EXPECT_EQ(outcome.BytesWritten, c.out.size());
    EXPECT_EQ(outcome.TrailingBytes, c.trailing);
    EXPECT_EQ(progress.Complete, c.step == VerifyStep::Passed);
    for (const RecordedCall& call : Faults().Calls()) {
      EXPECT_TRUE(call.Kind == FsCall::Open || call.Kind == FsCall::Read ||
                  call.Kind == FsCall::Seek || call.Kind == FsCall::Stat ||
                  call.Kind == FsCall::Close)
          << FsCallName(call.Kind);
    }
  }
}

// --test: the same check, and the bar runs once over the body.
TEST_F(VerifyFileTest, ChecksWithoutSink) {
  NoScreen progress;
  const VerifyOutcome outcome = Verify(ModelEncrypt(Patterned(B + 5), false), nullptr, progress);
  EXPECT_EQ(outcome.Step, VerifyStep::Passed);
  EXPECT_EQ(progress.Size, B + 5);
  EXPECT_EQ(progress.Last, static_cast<int64_t>(BodyLength(B + 5)));
}

// Bytes that change after the check are never written: the output stops
// before the first buffer that differs, and all it holds was checked.
TEST_F(VerifyFileTest, ChangeBetweenPassesCutsTheOutputOff) {
  const std::string plain = Patterned(3 * B + 40, 5);
  const std::string file = ModelEncrypt(plain, false);
  struct Case {
    const char* what;
    int read;  // the read of the source before which the file changes
    std::size_t kept;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      // Reads: 2 of the header, 4 of the check, then the output pass.
      {"a byte of the third buffer", 7, 2 * B,
       [](const std::string& p) {
         PutFile(p, [&] {
           std::string f = FileBytes(p);
           f[31 + 2 * B + 1] ^= 1;
           return f;
         }());
       }},
      {"cut short before the last buffer", 8, 3 * B,
       [](const std::string& p) { PutFile(p, FileBytes(p).substr(0, 31 + 3 * B)); }},
      // The second buffer deciphers from the first one's last block, read
      // again with it: the first is out by then, unchanged when it went.
      {"the block the next buffer chains from, once its own buffer is out", 8, B,
       [](const std::string& p) {
         PutFile(p, [&] {
           std::string f = FileBytes(p);
           f[31 + B - 3] ^= 1;
           return f;
         }());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faults().Clear();
    const std::string path = PathOf("DATEN.TXT");
    Faults().RunBeforeNthCall(FsCall::Read, c.read, "DATEN.TXT", [&] { c.change(path); });
    MemorySink sink;
    NoScreen progress;
    PutFile(path, file);
    const VerifyOutcome outcome = Run(&sink, progress);
    EXPECT_EQ(outcome.Step, VerifyStep::Changed);
    EXPECT_TRUE(sink.Bytes == plain.substr(0, c.kept)) << sink.Bytes.size() << " bytes written";
  }
}

TEST_F(VerifyFileTest, SinkFailureStopsTheFile) {
  for (const FsError error : {FsError::BrokenPipe, FsError::NoSpace}) {
    MemorySink sink;
    sink.FailWrite = 2;
    sink.Error = error;
    NoScreen progress;
    const VerifyOutcome outcome = Verify(ModelEncrypt(Patterned(3 * B), false), &sink, progress);
    EXPECT_EQ(outcome.Step, VerifyStep::OutputFailed);
    EXPECT_EQ(outcome.OutputError, error);
    EXPECT_EQ(outcome.BytesWritten, B);
  }
}

// A break in the check, which the workers and this thread share in any
// order, or before the output's first buffer: nothing goes out. On one
// thread the check polls before each buffer.
TEST_F(VerifyFileTest, BreakStopsEitherPass) {
  const std::string plain = Patterned(2 * B, 9);
  CipherWorkers single(0);
  struct Case {
    const char* what;
    CipherWorkers& workers;
    int poll;
    int64_t from;
  };
  const Case cases[] = {
      {"the check's first poll", Workers(), 0, -1},
      {"the output's first poll, the check done", Workers(), -1, static_cast<int64_t>(B)},
      {"one thread: the check's second buffer", single, 1, -1},
      {"one thread: the output's first", single, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySink sink;
    NoScreen progress;
    progress.BreakAtPoll = c.poll;
    progress.BreakFrom = c.from;
    PutFile(PathOf("DATEN.TXT"), ModelEncrypt(plain, false));
    const CryptContext context{Faults(), *key, c.workers, Buffers(), settings};
    const VerifyOutcome outcome =
        VerifyFile(context, {dirHandle, dirHandle, "DATEN.TXT"}, progress, &sink);
    EXPECT_EQ(outcome.Step, VerifyStep::Break);
    EXPECT_EQ(sink.Bytes.size(), 0u);
  }
}

// A break in the middle of a check on several threads stops it within a
// piece per thread: the pieces begun after the poll that said so are at
// most those the other threads had taken.
TEST_F(VerifyFileTest, BreakInTheCheckStopsTheThreadsSoon) {
  constexpr int Pieces = 64;
  WorkBufferSet set;
  ASSERT_TRUE(AllocateWorkBuffers(set, 4));
  CipherWorkers workers(3);
  const CryptContext context{Faults(), *key, workers, set, settings};
  PutFile(PathOf("DATEN.TXT"), ModelEncrypt(Patterned(Pieces * B, 2), false));
  struct Breaking : NoScreen {
    std::atomic<bool> Said{false};
    bool BreakRequested() override { return Said = ++Polls == 3; }
  } progress;
  std::atomic<int> readsAfter{0};
  // Slow reads, so that this thread polls again long before the others
  // could take every piece.
  for (int nth = 3; nth <= 2 + Pieces; ++nth) {
    Faults().RunBeforeNthCall(FsCall::Read, nth, "DATEN.TXT", [&] {
      if (progress.Said) ++readsAfter;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  const VerifyOutcome outcome =
      VerifyFile(context, {dirHandle, dirHandle, "DATEN.TXT"}, progress, nullptr);
  EXPECT_EQ(outcome.Step, VerifyStep::Break);
  EXPECT_EQ(progress.Polls, 3);
  EXPECT_LE(readsAfter, 3);
  FreeWorkBuffers(set);
}

// The pieces are read by the workers that decipher them, side by side:
// bodies on either side of buffer ends, with one to thirty-two buffers and
// no workers to more workers than buffers, give exactly the plaintext.
TEST_F(VerifyFileTest, PiecesReadOnTheWorkers) {
  for (const bool oldFormat : {false, true}) {
    for (const int buffers : {1, 3, 32}) {
      WorkBufferSet set;
      ASSERT_TRUE(AllocateWorkBuffers(set, buffers));
      for (const int threads : {0, 2, 15}) {
        CipherWorkers workers(threads);
        const CryptContext context{Faults(), *key, workers, set, settings};
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{7}, B - 1, B, B + 1, 3 * B + 8, 17 * B + 5}) {
          SCOPED_TRACE(testing::Message() << (oldFormat ? "old, " : "current, ") << buffers
                                          << " buffers, " << threads << " workers, " << size);
          const std::string plain = Patterned(size, static_cast<uint8_t>(size + buffers));
          PutFile(PathOf("DATEN.TXT"), ModelEncrypt(plain, oldFormat));
          MemorySink sink;
          NoScreen progress;
          const VerifyOutcome outcome =
              VerifyFile(context, {dirHandle, dirHandle, "DATEN.TXT"}, progress, &sink);
          EXPECT_EQ(outcome.Step, VerifyStep::Passed);
          EXPECT_TRUE(sink.Bytes == plain) << sink.Bytes.size() << " bytes written";
        }
      }
      FreeWorkBuffers(set);
    }
  }
}

// A read that fails on a worker ends the pass: the check fails as an I/O
// error, the output pass as a changed file, and what went out is whole
// checked buffers from the start.
TEST_F(VerifyFileTest, FailedReadOnAWorkerEndsThePass) {
  const std::string plain = Patterned(6 * B + 100, 8);
  const std::string file = ModelEncrypt(plain, false);
  WorkBufferSet set;
  ASSERT_TRUE(AllocateWorkBuffers(set, 3));
  CipherWorkers workers(4);
  const CryptContext context{Faults(), *key, workers, set, settings};
  // Reads: 2 of the header, 7 of the check, 7 of the output.
  for (int nth = 3; nth <= 16; ++nth) {
    SCOPED_TRACE(nth);
    PutFile(PathOf("DATEN.TXT"), file);
    Faults().Clear();
    Faults().FailNthCall(FsCall::Read, nth, "DATEN.TXT", FsError::Io);
    MemorySink sink;
    NoScreen progress;
    const VerifyOutcome outcome =
        VerifyFile(context, {dirHandle, dirHandle, "DATEN.TXT"}, progress, &sink);
    EXPECT_EQ(outcome.Step, nth <= 9 ? VerifyStep::IoError : VerifyStep::Changed);
    if (nth <= 9) {  // the check pass's read, with its reason
      EXPECT_EQ(outcome.Failure.File, IoFile::Source);
      EXPECT_EQ(outcome.Failure.Cause, IoCause::Read);
      EXPECT_EQ(outcome.Failure.Error, FsError::Io);
    }
    EXPECT_EQ(sink.Bytes.size() % B, 0u);
    // Three buffers are read side by side: the failed read may be any of them.
    EXPECT_LE(sink.Bytes.size(), nth <= 9 ? 0 : (nth - 10 + 2) * B);
    EXPECT_TRUE(sink.Bytes == plain.substr(0, sink.Bytes.size()));
  }
  FreeWorkBuffers(set);
}

// vk d --stdout f >> f: the file is neither read on nor written to.
TEST_F(VerifyFileTest, OutputIntoTheSourceItselfIsRefused) {
  const std::string file = ModelEncrypt(Patterned(100), false);
  PutFile(PathOf("DATEN.TXT"), file);
  FileHandle same;
  ASSERT_EQ(Faults().Open(dirHandle, "DATEN.TXT", OpenMode::CreateOrOpen, Follow::No, same),
            FsError::None);
  HandleSink sink(Faults(), same);
  NoScreen progress;
  EXPECT_EQ(Run(&sink, progress).Step, VerifyStep::OutputIsSource);
  EXPECT_EQ(Faults().Close(same), FsError::None);
  EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), file);

  // Another file as output is no obstacle.
  PutFile(PathOf("AUS"), "");
  FileHandle other;
  ASSERT_EQ(Faults().Open(dirHandle, "AUS", OpenMode::CreateOrOpen, Follow::No, other),
            FsError::None);
  HandleSink otherSink(Faults(), other);
  EXPECT_EQ(Run(&otherSink, progress).Step, VerifyStep::Passed);
  EXPECT_EQ(Faults().Close(other), FsError::None);
  EXPECT_EQ(FileBytes(PathOf("AUS")), Patterned(100));
}

TEST_F(VerifyFileTest, UnopenableSource) {
  Faults().FailNthCall(FsCall::Open, 1, "DATEN.TXT", FsError::Access);
  MemorySink sink;
  NoScreen progress;
  EXPECT_EQ(Verify(ModelEncrypt("abc", false), &sink, progress).Step, VerifyStep::SourceNotOpened);
}

}  // namespace
