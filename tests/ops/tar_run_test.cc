// --tar's step for each file, on the real file system with faults: only
// checked files become entries, and a file that changes once its entry has
// begun ends the stream without the end of the archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app/read_only_run.h"
#include "cipher/cipher.h"
#include "ops/crypt_fixture.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"

namespace {

constexpr std::size_t B = 65024;  // one work buffer

class TarRunTest : public CryptTest {
 protected:
  void SetUp() override {
    CryptTest::SetUp();
    key = KeySetup(reinterpret_cast<const uint8_t*>(TestPassword));
    ASSERT_EQ(Faults().OpenDirectory(CurrentDirectory, dir.path(), dirHandle), 0);
    out = open(Archive().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    style.OutputDirText = "alt/";  // the pattern's directory as typed
  }
  void TearDown() override {
    close(out);
    (void)Faults().CloseDirectory(dirHandle);
    CryptTest::TearDown();
  }
  std::string Archive() const { return archiveDir / "out.tar"; }

  // Each name through the runner, then the archive's end when none was Fatal.
  std::vector<FileResult> RunAll(ReadOnlyRunner& runner, const std::vector<std::string>& names) {
    std::vector<FileResult> results;
    const CryptContext context{Faults(), *key, Workers(), Buffers(), settings};
    for (const std::string& name : names) {
      results.push_back(runner.RunFile(context, {dirHandle, dirHandle, name}, style, "1/1"));
      if (results.back() == FileResult::Fatal) return results;
    }
    EXPECT_TRUE(runner.FinishArchive());
    return results;
  }

  TempDir archiveDir;
  DirHandle dirHandle = NoHandle;
  int out = -1;
  KeyHandle key;
  CryptSettings settings;
  FileLineStyle style;
};

TEST_F(TarRunTest, AFailingFileIsLeftOutAndTheArchiveStaysWhole) {
  const std::string big = Patterned(2 * B + 7, 4);
  std::string damaged = ModelEncrypt("zweite Datei", false);
  damaged[31] ^= 1;
  WriteFileBytes(PathOf("A.TXT"), ModelEncrypt(big, false));
  WriteFileBytes(PathOf("B.TXT"), damaged);
  WriteFileBytes(PathOf("C.TXT"), ModelEncrypt("", false));
  ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out);
  EXPECT_EQ(RunAll(runner, {"A.TXT", "B.TXT", "C.TXT", "A.TXT"}),
            (std::vector<FileResult>{FileResult::Succeeded, FileResult::Failed,
                                     FileResult::Succeeded, FileResult::Succeeded}));
  EXPECT_EQ(runner.LeftOut(), std::vector<std::string>{"alt/B.TXT"});
  EXPECT_TRUE(runner.AnyFailed());
  EXPECT_TRUE(screen->Text().find("'alt/A.TXT' steht schon im Archiv.") != std::string::npos);

  const VkRun list = RunCommand("tar -tf " + Archive());
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output, "alt/A.TXT\nalt/C.TXT\n");
  EXPECT_TRUE(RunCommand("tar -xOf " + Archive() + " alt/A.TXT").output == big);
}

TEST_F(TarRunTest, AChangeBetweenThePassesCutsTheStreamOnceTheEntryHasBegun) {
  const std::string plain = Patterned(3 * B + 40, 5);
  struct Case {
    const char* what;
    std::size_t offset;  // of the byte that changes before the output pass reads B.TXT
    bool cut;
  };
  const Case cases[] = {
      {"in its first buffer: nothing of it went out", 31 + 1, false},
      {"in its second buffer: the first went out", 31 + B + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ftruncate(out, 0), 0);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    Faults().Clear();
    WriteFileBytes(PathOf("A.TXT"), ModelEncrypt("erste", false));
    WriteFileBytes(PathOf("B.TXT"), ModelEncrypt(plain, false));
    WriteFileBytes(PathOf("C.TXT"), ModelEncrypt("dritte", false));
    // Reads of B.TXT: 2 of the header, 4 of the check, then the output pass.
    Faults().RunBeforeNthCall(FsCall::Read, 7, "B.TXT", [&] {
      std::string f = ReadFileBytes(PathOf("B.TXT"));
      f[c.offset] ^= 1;
      WriteFileBytes(PathOf("B.TXT"), f);
    });
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out);
    const std::vector<FileResult> results = RunAll(runner, {"A.TXT", "B.TXT", "C.TXT"});
    EXPECT_EQ(runner.StreamCut(), c.cut);
    const std::string archive = ReadFileBytes(Archive());
    const VkRun list = RunCommand("tar -tf " + Archive());
    if (c.cut) {
      EXPECT_EQ(results, (std::vector<FileResult>{FileResult::Succeeded, FileResult::Fatal}));
      // A's entry, then B's header and its first buffer, checked: no end
      // blocks, so a reader sees a cut archive, never a short B.
      ASSERT_GT(archive.size(), B);
      EXPECT_TRUE(archive.substr(archive.size() - B) == plain.substr(0, B));
      EXPECT_NE(list.exitCode, 0) << list.output;
    } else {
      EXPECT_EQ(results, (std::vector<FileResult>{FileResult::Succeeded, FileResult::Failed,
                                                  FileResult::Succeeded}));
      EXPECT_EQ(list.output, "alt/A.TXT\nalt/C.TXT\n");
      EXPECT_EQ(list.exitCode, 0) << list.output;
    }
  }
}

// No name leads out of the directory a reader extracts into.
TEST(TarMemberName, RelativeAndNeverAbove) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "a.txt"},     {"/home/u/a.txt", "home/u/a.txt"}, {"./alt/a", "alt/a"},
      {"../../a", "a"},       {"alt/../neu/a", "neu/a"},         {"x//y/./z", "x/y/z"},
      {"..a/b..", "..a/b.."},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(TarMemberName(path), name) << path;
}

}  // namespace
