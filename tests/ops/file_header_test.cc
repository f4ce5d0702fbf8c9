// The one reader of headers from a file that encryption's status test,
// decryption, the read-only modes and mode v share.
#include "format/file_header.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ops/crypt_fixture.h"
#include "ops/header_reader.h"
#include "platform/byte_order.h"

namespace {

class HeaderReaderTest : public CryptTest {
 protected:
  Expected<HeaderRead> ReadFrom(const std::string& file) {
    PutFile(PathOf("DATEN.TXT"), file);
    FileHandle handle;
    EXPECT_EQ(
        Faults().Open(CurrentDirectory, PathOf("DATEN.TXT"), OpenMode::Read, Follow::No, handle),
        FsError::None);
    const Expected<HeaderRead> header = ReadHeader(Faults(), handle);
    uint64_t at;
    EXPECT_EQ(Faults().Seek(handle, SeekFrom::Current, 0, at), FsError::None);
    if (header.HasValue() && header->Kind != HeaderKind::NotEncrypted && !header->Damaged) {
      EXPECT_EQ(at, header->BodyStart()) << "the file stands at its body";
    }
    EXPECT_EQ(Faults().Close(handle), FsError::None);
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
      EXPECT_EQ(read.Failure().Error, FsError::Io);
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
