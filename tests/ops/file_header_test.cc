// The header codec, and the one reader of headers from a file that
// encryption's status test, decryption, the read-only modes and mode v
// share.
#include "format/file_header.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ops/crypt_fixture.h"
#include "ops/header_reader.h"
#include "platform/byte_order.h"

namespace {

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// 23 bytes with the signature and the version given.
std::string Signed(uint16_t version) {
  std::string h(OldHeaderSize, '\0');
  Store16(reinterpret_cast<uint8_t*>(h.data()) + 12, version);
  h.replace(14, 9, std::string("\x08VELKARIS", 9));
  return h;
}

TEST(FileHeaderTest, Recognition) {
  std::string lengthByte = Signed(0x0507);
  lengthByte[14] = 9;
  std::string letter = Signed(0x0507);
  letter[22] = 's';
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t got;
    HeaderKind kind;
  } cases[] = {
      {"0x0500", Signed(0x0500), 23, HeaderKind::Old},
      {"0x0000", Signed(0x0000), 23, HeaderKind::Old},
      {"0x0504, the last old one", Signed(0x0504), 23, HeaderKind::Old},
      {"0x0505, the first chained one", Signed(0x0505), 23, HeaderKind::Current},
      {"0x0507", Signed(0x0507), 23, HeaderKind::Current},
      {"0xFFFF, unsigned", Signed(0xFFFF), 23, HeaderKind::Current},
      {"a signature's length byte of 9", lengthByte, 23, HeaderKind::NotEncrypted},
      {"a damaged letter", letter, 23, HeaderKind::NotEncrypted},
      {"22 bytes read", Signed(0x0507), 22, HeaderKind::NotEncrypted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecognizeHeader(Bytes(c.bytes), c.got), c.kind) << c.what;
  }
}

// Fields in and out through the layout, in both formats: the sizes, the
// version and signature at their places, the chaining words right half first.
TEST(FileHeaderTest, EncodeAndDecode) {
  const FileHeader fields{100, 0xCAFEF00D, CurrentFormatVersion, 0x11223344, 0x55667788};
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "old" : "current");
    uint8_t out[CurrentHeaderSize] = {};
    const std::size_t size = EncodeHeader(fields, old, out);
    ASSERT_EQ(size, old ? OldHeaderSize : CurrentHeaderSize);
    EXPECT_EQ(Load32(out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 14, 9), std::string("\x08VELKARIS", 9));
    const FileHeader back = DecodeHeader(out, size);
    EXPECT_EQ(back.SourceSize, 100u);
    EXPECT_EQ(back.Checksum, 0xCAFEF00Du);
    EXPECT_EQ(back.Version, CurrentFormatVersion);
    EXPECT_EQ(back.InitRight, old ? 0u : 0x11223344u);
    EXPECT_EQ(back.InitLeft, old ? 0u : 0x55667788u);
    if (!old) {
      EXPECT_EQ(Load32(out + 23), 0x11223344u);
    }
  }
}

class HeaderReaderTest : public CryptTest {
 protected:
  Expected<HeaderRead> ReadFrom(const std::string& file) {
    PutFile(PathOf("DATEN.TXT"), file);
    FileHandle handle;
    EXPECT_EQ(
        Faults().Open(CurrentDirectory, PathOf("DATEN.TXT"), OpenMode::Read, Follow::No, handle),
        0);
    const Expected<HeaderRead> header = ReadHeader(Faults(), handle);
    uint64_t at;
    EXPECT_EQ(Faults().Seek(handle, SeekFrom::Current, 0, at), 0);
    if (header.HasValue() && header->Kind != HeaderKind::NotEncrypted && !header->Damaged) {
      EXPECT_EQ(at, header->BodyStart()) << "the file stands at its body";
    }
    EXPECT_EQ(Faults().Close(handle), 0);
    return header;
  }
};

// One policy: the first 23 bytes decide, and a current header cut short
// after them is damage, not a plain file; a read that fails is neither,
// but the read's failure with its reason.
TEST_F(HeaderReaderTest, OnePolicyForEveryReader) {
  const std::string current = ModelEncrypt("abc", false, 0x01020304, 0x05060708);
  const std::string old = ModelEncrypt("abc", true);
  struct Case {
    const char* what;
    std::string file;
    int failRead;  // the nth read fails (0: none)
    HeaderKind kind;
    bool damaged;
  } cases[] = {
      {"current", current, 0, HeaderKind::Current, false},
      {"old", old, 0, HeaderKind::Old, false},
      {"22 bytes", current.substr(0, 22), 0, HeaderKind::NotEncrypted, false},
      {"a current header of 30 bytes", current.substr(0, 30), 0, HeaderKind::Current, true},
      {"a current header of 23 bytes", current.substr(0, 23), 0, HeaderKind::Current, true},
      {"the first read fails", current, 1, HeaderKind::NotEncrypted, false},
      {"the second read fails", current, 2, HeaderKind::NotEncrypted, false},
      {"an old header of 23 bytes alone", old.substr(0, 23), 0, HeaderKind::Old, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faults().Clear();
    if (c.failRead != 0) Faults().FailNthCall(FsCall::Read, c.failRead, "DATEN.TXT");
    const Expected<HeaderRead> read = ReadFrom(c.file);
    ASSERT_EQ(read.HasValue(), c.failRead == 0);
    if (!read.HasValue()) {
      EXPECT_EQ(read.Failure().File, IoFile::Source);
      EXPECT_EQ(read.Failure().Cause, IoCause::Read);
      EXPECT_EQ(read.Failure().Error, EIO);
      continue;
    }
    const HeaderRead& header = read.Value();
    EXPECT_EQ(header.Kind, c.kind);
    EXPECT_EQ(header.Damaged, c.damaged);
    if (c.kind == HeaderKind::Current && !c.damaged) {
      EXPECT_EQ(header.Fields.SourceSize, 3u);
      EXPECT_EQ(header.Fields.InitRight, 0x01020304u);
      EXPECT_EQ(header.Fields.InitLeft, 0x05060708u);
    }
  }
}

}  // namespace
