// The tar writer's streams, read back by the two tar programs of Debian:
// GNU tar and libarchive's bsdtar.
#include "format/pax_tar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

// Entry describes the file to TarEntryHeader, Data is what follows that header. Entry.Size must
// equal Data.size(), or a reader would look for the next header in the wrong place; Make sets both
// from the same string.
struct File {
  TarEntry Entry;
  std::string Data;
};

// Lays out each file as header, data and NUL bytes up to the next block: 513 bytes of data get 511
// of padding, 512 get none. The end marker of NUL bytes closes the archive.
std::string Archive(const std::vector<File>& files) {
  std::string tar;
  for (const File& f : files) {
    tar += TarEntryHeader(f.Entry);
    // As tar holds everything written so far, this checks the padding of the file before as well
    // as the length of this header.
    EXPECT_EQ(tar.size() % TarBlockSize, 0u);
    tar += f.Data;
    tar.append(TarPadding(f.Data.size()), '\0');
  }
  return tar + std::string(TarEndSize, '\0');
}

bool Have(const char* program) {
  return RunCommand(std::string("command -v ") + program).exitCode == 0;
}

constexpr int64_t Second = 1000000000;

// Takes the time in nanoseconds; owner serves as both user and group id.
File Make(const std::string& name, const std::string& data, uint32_t mode, int64_t ns,
          uint32_t owner = 0) {
  File f;
  f.Entry.Name = name;
  f.Entry.Size = data.size();
  f.Entry.Mode = mode;
  f.Entry.ModifiedNs = ns;
  f.Entry.Owner = f.Entry.Group = owner;
  f.Data = data;
  return f;
}

// SetUp writes a.tar afresh for each test and keeps files as the expected values.
class PaxTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 135 bytes, more than the 100 of the ustar name field.
    const std::string longName = "tief/" + std::string(120, 'n') + "/datei.txt";
    const int64_t t = 1700000000 * Second;
    files.push_back(Make("brief.txt", "Hallo", 0640, t));
    files.push_back(Make("leer", "", 0600, 1600000000 * Second, 1000));
    // Exactly one block of data, so no padding, and a time with a fraction, which the ustar field
    // of whole seconds can't hold.
    files.push_back(Make("block", std::string(512, 'b'), 0644, t + 123456789));
    files.push_back(Make(longName, std::string(513, 'l'), 0600, t));
    files.push_back(Make("Müller/Straße.txt", "abc", 0600, t));
    files.push_back(Make("alt\xfc.txt", "cp", 0600, t));  // not UTF-8
    // One byte over the ustar name field, with no slash at which the name could be split.
    files.push_back(Make(std::string(101, '\xfc'), "long", 0600, t));
    WriteFileBytes(dir / "a.tar", Archive(files));
  }
  TempDir dir;
  std::vector<File> files;
};

TEST_F(PaxTarTest, BothReadersListNamesSizesAndModes) {
  for (const char* tar : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tar);
    if (!Have(tar)) GTEST_SKIP() << tar << " is not installed (scripts/deps.sh)";
    const VkRun list = RunCommand("LC_ALL=C.UTF-8 " + std::string(tar) + " -tvf " + dir / "a.tar");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("-rw-r----- "), std::string::npos) << list.output;
    for (const File& f : files) {
      if (f.Entry.Name.find('\xfc') != std::string::npos) continue;  // shown escaped
      EXPECT_NE(list.output.find(" " + f.Entry.Name + "\n"), std::string::npos)
          << f.Entry.Name << "\n"
          << list.output;
    }
    // Counting lines also covers the names skipped above, since each entry is listed on one line.
    const VkRun names =
        RunCommand("LC_ALL=C.UTF-8 " + std::string(tar) + " -tf " + dir / "a.tar" + " | wc -l");
    EXPECT_EQ(names.output, std::to_string(files.size()) + "\n");
  }
}

TEST_F(PaxTarTest, ExtractedFilesKeepDataModeAndTime) {
  for (const char* tar : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tar);
    if (!Have(tar)) GTEST_SKIP() << tar << " is not installed (scripts/deps.sh)";
    // A new directory for each program, so that the second can't pass on files the first
    // extracted.
    TempDir out;
    const VkRun x = RunCommand("LC_ALL=C.UTF-8 " + std::string(tar) + " -xf " + dir / "a.tar" +
                               " -C " + out.path());
    ASSERT_EQ(x.exitCode, 0) << x.output;
    for (const File& f : files) {
      SCOPED_TRACE(f.Entry.Name);
      EXPECT_EQ(ReadFileBytes(out / f.Entry.Name), f.Data);
      // Gives the octal mode and the time with nine decimals, for "block" 644
      // 1700000000.123456789.
      const VkRun st = RunCommand("stat -c '%a %.9Y' '" + out / f.Entry.Name + "'");
      const int64_t ns = f.Entry.ModifiedNs;
      char expected[64];
      snprintf(expected, sizeof expected, "%o %lld.%09lld\n", f.Entry.Mode,
               static_cast<long long>(ns / Second), static_cast<long long>(ns % Second));
      EXPECT_EQ(st.output, expected);
    }
  }
}

// A file of 8 GiB or more passes the ustar size field's eleven octal
// digits: its size goes into the pax header. The data is a hole, so that
// the archive costs no disk; both readers skip over it.
TEST(PaxTar, ASizeBeyondTheUstarFieldIsTheReadersToo) {
  // 8589934595; eleven octal digits end at 8589934591. The 3 bytes past a block boundary call for
  // 509 of padding.
  const uint64_t size = (uint64_t{1} << 33) + 3;
  TarEntry entry;
  entry.Name = "gross.img";
  entry.Size = size;
  entry.Mode = 0600;
  entry.ModifiedNs = 1700000000 * Second;
  const std::string header = TarEntryHeader(entry);
  TempDir dir;
  const std::string path = dir / "gross.tar";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  // Growing the file leaves NUL bytes after the header, which serve as data, padding and end
  // marker alike.
  const off_t end = static_cast<off_t>(header.size() + size + TarPadding(size) + TarEndSize);
  ASSERT_EQ(ftruncate(fd, end), 0);
  close(fd);
  for (const char* tar : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tar);
    if (!Have(tar)) GTEST_SKIP() << tar << " is not installed (scripts/deps.sh)";
    const VkRun list = RunCommand(std::string(tar) + " -tvf " + path);
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find(" 8589934595 "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(" gross.img\n"), std::string::npos) << list.output;
  }
}

}  // namespace
