// The body pipeline through the cipher workers, against the block-by-block
// model of the format: bodies on either side of buffer and cycle
// boundaries, with one to ten work buffers and no workers, one, two and
// more workers than buffers; a failed read or write at every position of
// the body, and a break before every cycle.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "format/file_header.h"
#include "fs/directory.h"
#include "ops/crypt_file.h"
#include "ops/crypt_fixture.h"
#include "platform/byte_order.h"

namespace {

// Hears nothing but the break polls, and asks for a break at poll
// BreakAtPoll (from 1; 0: never).
struct PollingProgress : CryptProgress {
  int BreakAtPoll = 0;
  int Polls = 0;
  int64_t Advanced = 0;
  void BodyStarts(uint32_t) override {}
  void BodyAdvanced(int64_t bytesDone) override { Advanced = bytesDone; }
  void BodyComplete() override {}
  bool BreakRequested() override { return ++Polls == BreakAtPoll; }
  void WipeStarts() override {}
  void WipePassStarts(int, uint64_t) override {}
  void WipeAdvanced(int64_t) override {}
  void WipePassEnds(int, bool) override {}
  bool WipeShouldStop() override { return false; }
};

struct Shape {
  uint32_t size;
  int buffers;
  int workers;
};

void PrintTo(const Shape& s, std::ostream* out) {
  *out << s.size << " bytes, " << s.buffers << " buffers, " << s.workers << " workers";
}

class CryptCyclesTest : public CryptTest {
 protected:
  void Use(const Shape& shape) {
    ASSERT_TRUE(AllocateWorkBuffers(buffers_, shape.buffers));
    workers_ = std::make_unique<CipherWorkers>(shape.workers);
  }
  void TearDown() override {
    FreeWorkBuffers(buffers_);
    CryptTest::TearDown();
  }

  CryptOutcome Run(bool encrypt, bool oldFormat, PollingProgress& progress) {
    CryptSettings settings;
    settings.OldFormat = oldFormat;
    settings.SkipStatusCheck = true;
    Directory opened;
    EXPECT_EQ(opened.Open(Faults(), CurrentDirectory, Dir()), FsError::None);
    const CryptContext context{Faults(), *key_, *workers_, buffers_, settings};
    const FilePlace place{opened.Handle(), opened.Handle(), "DATEN.TXT"};
    const CryptOutcome outcome =
        encrypt ? EncryptFile(context, place, progress) : DecryptFile(context, place, progress);
    EXPECT_EQ(opened.Close(), FsError::None);
    return outcome;
  }

  int CallsOn(FsCall kind, std::string_view name) const {
    int n = 0;
    for (const RecordedCall& call : Faults().Calls())
      n += call.Kind == kind && call.Path.find(name) != std::string::npos;
    return n;
  }

  std::string Source() const { return PathOf("DATEN.TXT"); }

  KeyHandle key_ = KeySetup(reinterpret_cast<const uint8_t*>(TestPassword));
  WorkBufferSet buffers_;
  std::unique_ptr<CipherWorkers> workers_;
};

std::string RandomText(std::mt19937& random, std::size_t size) {
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// The cases: sizes at and beside the ends of buffers and cycles, with
// every sort of pool, and random ones.
std::vector<Shape> Shapes() {
  const uint32_t b = BufferSize;
  std::vector<Shape> shapes;
  for (int buffers : {1, 2, 3, 10}) {
    const uint32_t cycle = b * buffers;
    for (int workers : {0, 1, 2, 12}) {
      for (uint32_t size :
           {0u, 1u, 8u, b - 1, b, b + 1, cycle - 7, cycle, cycle + 9, 2 * cycle + b + 3})
        shapes.push_back({size, buffers, workers});
    }
  }
  std::mt19937 random(15);
  for (int i = 0; i < 24; ++i) {
    const int buffers = 1 + static_cast<int>(random() % 10);
    shapes.push_back({static_cast<uint32_t>(random() % (3 * b * buffers)), buffers,
                      static_cast<int>(random() % 14)});
  }
  return shapes;
}

class RoundTripTest : public CryptCyclesTest, public testing::WithParamInterface<Shape> {};

TEST_P(RoundTripTest, MatchesTheModel) {
  const Shape shape = GetParam();
  std::mt19937 random(16 + shape.size + shape.buffers * 31 + shape.workers);
  {
    Use(shape);
    for (bool oldFormat : {false, true}) {
      const std::string plain = RandomText(random, shape.size);
      PutFile(Source(), plain);
      Faults().Clear();
      PollingProgress encrypting;
      ASSERT_EQ(Run(true, oldFormat, encrypting).Step, CryptStep::Done);
      const std::string file = FileBytes(Source());
      const std::size_t headerSize = oldFormat ? OldHeaderSize : CurrentHeaderSize;
      ASSERT_GE(file.size(), headerSize);
      const FileHeader fields =
          DecodeHeader(reinterpret_cast<const uint8_t*>(file.data()), headerSize);
      ASSERT_TRUE(file == ModelEncrypt(plain, oldFormat, fields.InitRight, fields.InitLeft));
      const uint64_t cycles = shape.size / (uint64_t{BufferSize} * shape.buffers);
      EXPECT_EQ(encrypting.Polls, static_cast<int>(cycles));
      EXPECT_EQ(encrypting.Advanced, static_cast<int64_t>(cycles * BufferSize * shape.buffers));

      PollingProgress decrypting;
      ASSERT_EQ(Run(false, oldFormat, decrypting).Step, CryptStep::Done);
      ASSERT_TRUE(FileBytes(Source()) == plain);
      EXPECT_EQ(decrypting.Polls, static_cast<int>(cycles));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTripTest, testing::ValuesIn(Shapes()));

// Every read and write of the body that fails is counted, the body goes
// on with all the calls a clean run makes, and the file is abandoned as
// it is without the pool: an encryption and a failed write of a
// decryption as an I/O error, a failed read of a decryption (whose
// blocks then shift) as a checksum that differs.
TEST_F(CryptCyclesTest, FailureAtEveryReadAndWrite) {
  std::mt19937 random(17);
  const std::string plain = RandomText(random, 2 * 3 * BufferSize + 1000);
  for (const Shape& shape : {Shape{0, 3, 0}, Shape{0, 3, 2}, Shape{0, 3, 5}}) {
    SCOPED_TRACE(testing::PrintToString(shape));
    Use(shape);
    for (bool encrypt : {true, false}) {
      const std::string source = encrypt ? plain : ModelEncrypt(plain, false);
      PutFile(Source(), source);
      Faults().Clear();
      PollingProgress clean;
      ASSERT_EQ(Run(encrypt, false, clean).Step, CryptStep::Done);
      const int reads = CallsOn(FsCall::Read, "DATEN.TXT");
      const int writes = CallsOn(FsCall::Write, "VK.TMP");
      const int headerReads = reads - 7;  // the body: 6 whole buffers and a rest
      for (FsCall kind : {FsCall::Read, FsCall::Write}) {
        const bool reading = kind == FsCall::Read;
        for (int nth = reading ? headerReads + 1 : 1; nth <= (reading ? reads : writes); ++nth) {
          SCOPED_TRACE(testing::Message()
                       << (encrypt ? "encrypt, " : "decrypt, ") << FsCallName(kind) << " " << nth);
          PutFile(Source(), source);
          Faults().Clear();
          Faults().FailNthCall(kind, nth, reading ? "DATEN.TXT" : "VK.TMP");
          PollingProgress progress;
          const CryptOutcome outcome = Run(encrypt, false, progress);
          EXPECT_EQ(outcome.Step,
                    !encrypt && reading ? CryptStep::ChecksumDiffers : CryptStep::IoError);
          EXPECT_EQ(CallsOn(FsCall::Read, "DATEN.TXT"), reads);
          EXPECT_EQ(CallsOn(FsCall::Write, "VK.TMP"), writes);
          EXPECT_TRUE(FileBytes(Source()) == source);
          EXPECT_EQ(FileBytes(PathOf("VK.TMP")), "");
        }
      }
    }
  }
}

// The first write that finds the disk full ends the body's writing there:
// no write after it, VK.TMP removed, the source as it was; other write
// failures are counted and the body goes on (above).
TEST_F(CryptCyclesTest, FullDiskEndsTheWritingAtOnce) {
  std::mt19937 random(19);
  const std::string plain = RandomText(random, 5 * BufferSize + 77);
  for (const Shape& shape : {Shape{0, 2, 0}, Shape{0, 3, 4}}) {
    Use(shape);
    for (const FsError error : {FsError::NoSpace, FsError::QuotaExceeded}) {
      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(shape) << ", " << ErrorName(error)
                                        << ", " << (encrypt ? "encrypt" : "decrypt"));
        const std::string source = encrypt ? plain : ModelEncrypt(plain, false);
        PutFile(Source(), source);
        Faults().Clear();
        const int failing = encrypt ? 3 : 2;  // encrypting writes the header first
        Faults().FailNthCall(FsCall::Write, failing, "VK.TMP", error);
        PollingProgress progress;
        const CryptOutcome outcome = Run(encrypt, false, progress);
        EXPECT_EQ(outcome.Step, CryptStep::DiskFull);
        EXPECT_EQ(ResultOf(outcome), FileResult::Failed);
        EXPECT_EQ(CallsOn(FsCall::Write, "VK.TMP"), failing);
        EXPECT_TRUE(FileBytes(Source()) == source);
        EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
      }
    }
  }
}

// A break before a cycle stops the reads there: the cycles before it are
// read and written, nothing after, and the source stays as it was.
TEST_F(CryptCyclesTest, BreakBeforeEveryCycle) {
  std::mt19937 random(18);
  const std::string plain = RandomText(random, 3 * 2 * BufferSize + 8);
  for (const Shape& shape : {Shape{0, 2, 0}, Shape{0, 2, 1}, Shape{0, 2, 4}}) {
    SCOPED_TRACE(testing::PrintToString(shape));
    Use(shape);
    for (bool encrypt : {true, false}) {
      const std::string source = encrypt ? plain : ModelEncrypt(plain, false);
      for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(testing::Message()
                     << (encrypt ? "encrypt" : "decrypt") << ", cycle " << cycle);
        PutFile(Source(), source);
        Faults().Clear();
        PollingProgress progress;
        progress.BreakAtPoll = cycle;
        EXPECT_EQ(Run(encrypt, false, progress).Step, CryptStep::Break);
        EXPECT_EQ(progress.Polls, cycle);
        const int header = encrypt ? 0 : 2;  // the header's two reads
        EXPECT_EQ(CallsOn(FsCall::Read, "DATEN.TXT"), header + 2 * (cycle - 1));
        // The header is written after the body: nothing of it before the break.
        EXPECT_EQ(CallsOn(FsCall::Write, "VK.TMP"), 2 * (cycle - 1));
        EXPECT_TRUE(FileBytes(Source()) == source);
        EXPECT_EQ(FileBytes(PathOf("VK.TMP")), "");
      }
    }
  }
}

// A large body's write-out is started behind the writer every 8 MiB, and
// before the final sync; a small one's never. Neither a failed start nor
// a good one decides anything: the final sync does.
TEST_F(CryptCyclesTest, WriteOutStartsBehindTheWriter) {
  std::mt19937 random(20);
  const std::string large = RandomText(random, (17 << 20) + 5);
  const std::string small = RandomText(random, 3 << 20);
  Use({0, 10, 4});
  struct Case {
    const char* what;
    const std::string& plain;
    FsCall failing;
    int writeOuts;
    CryptStep step;
  };
  const Case cases[] = {
      {"large", large, FsCall::Any, 2, CryptStep::Done},
      {"small", small, FsCall::Any, 0, CryptStep::Done},
      {"every start fails", large, FsCall::StartWriteback, 2, CryptStep::Done},
      {"the final sync fails", large, FsCall::Sync, 2, CryptStep::IoError},
  };
  for (const Case& c : cases) {
    for (const bool encrypt : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (encrypt ? ", encrypt" : ", decrypt"));
      const std::string source = encrypt ? c.plain : ModelEncrypt(c.plain, false);
      PutFile(Source(), source);
      Faults().Clear();
      if (c.failing != FsCall::Any) Faults().FailCallsOnPath(c.failing, "VK.TMP", FsError::Io);
      PollingProgress progress;
      EXPECT_EQ(Run(encrypt, false, progress).Step, c.step);
      const std::string file = FileBytes(Source());
      if (c.step != CryptStep::Done) {
        EXPECT_TRUE(file == source);
      } else if (encrypt) {
        const FileHeader fields =
            DecodeHeader(reinterpret_cast<const uint8_t*>(file.data()), CurrentHeaderSize);
        EXPECT_TRUE(file == ModelEncrypt(c.plain, false, fields.InitRight, fields.InitLeft));
      } else {
        EXPECT_TRUE(file == c.plain);
      }
      int writeOuts = 0, writesSince = 0;
      bool synced = false;
      for (const RecordedCall& call : Faults().Calls()) {
        if (call.Path.find("VK.TMP") == std::string::npos) continue;
        if (call.Kind == FsCall::Write) ++writesSince;
        if (call.Kind == FsCall::Sync) synced = true;
        if (call.Kind != FsCall::StartWriteback) continue;
        ++writeOuts;
        EXPECT_FALSE(synced) << "a write-out started after the sync";
        EXPECT_GE(writesSince, static_cast<int>((8 << 20) / BufferSize));
        writesSince = 0;
      }
      EXPECT_EQ(writeOuts, c.writeOuts);
      EXPECT_TRUE(synced);
    }
  }
}

}  // namespace
