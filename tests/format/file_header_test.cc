// The header codec: which bytes read as which format, and the fields in
// and out through the layout.
#include "format/file_header.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
