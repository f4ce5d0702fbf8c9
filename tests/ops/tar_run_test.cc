// --tar's step for each file, on the real file system with faults: only
// checked files become entries (with --plain-files also files that are not
// encrypted, as they are), and a file that changes once its entry has
// begun ends the stream without the end of the archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/read_only_run.h"
#include "cipher/cipher.h"
#include "fs/directory.h"
#include "ops/crypt_disk_fixture.h"
#include "platform/process.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"

namespace {

constexpr std::size_t B = 65024;  // one work buffer

class TarRunTest : public DiskCryptTest {
 protected:
  void SetUp() override {
    CryptTest::SetUp();
    key = KeySetup(reinterpret_cast<const uint8_t*>(TestPassword));
    ASSERT_EQ(scratch.Open(Faults(), CurrentDirectory, dir.path()), FsError::None);
    dirHandle = scratch.Handle();
    out = open(Archive().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    style.Progress = false;  // as for every --tar run
  }
  void TearDown() override {
    close(out);
    (void)scratch.Close();
    CryptTest::TearDown();
  }
  std::string Archive() const { return archiveDir / "out.tar"; }

  // Each name through the runner, then the archive's end when none was Fatal.
  std::vector<FileResult> RunAll(ReadOnlyRunner& runner, const std::vector<std::string>& names) {
    std::vector<FileResult> results;
    const CryptContext context{Faults(), *key, Workers(), Buffers(), settings};
    for (const std::string& name : names) {
      results.push_back(
          runner.RunFile({context, {dirHandle, dirHandle, name}, PatternDir, style, "1/1"}));
      if (results.back() == FileResult::Fatal) return results;
    }
    EXPECT_TRUE(runner.FinishArchive());
    return results;
  }

  TempDir archiveDir;
  Directory scratch;
  DirHandle dirHandle = NoHandle;  // scratch's
  int out = -1;
  KeyHandle key;
  CryptSettings settings;
  FileLineStyle style;
  const std::string_view PatternDir = "alt/";  // the pattern's directory as typed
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
  EXPECT_EQ(runner.LeftOut(), std::vector<LeftOutFile>{{"alt/B.TXT"}});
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
    EXPECT_EQ(screen->Text().find("Archiv abgebrochen: 'alt/B.TXT' wurde beim Lesen geändert.") !=
                  std::string::npos,
              c.cut)
        << screen->Text();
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

// An entry's header as the archive holds it: the ustar fields vk sets.
struct Header {
  std::string Name;
  uint32_t Mode, Owner;
  int64_t Seconds;
  bool operator==(const Header&) const = default;
};

void PrintTo(const Header& h, std::ostream* out) {
  *out << h.Name << " " << std::oct << h.Mode << std::dec << " " << h.Owner << " " << h.Seconds;
}

// The regular-file headers of an archive, in order (pax headers skipped).
std::vector<Header> Headers(const std::string& archive) {
  std::vector<Header> headers;
  const auto octal = [&](std::size_t at, std::size_t width) {
    return std::stoll(archive.substr(at, width), nullptr, 8);
  };
  for (std::size_t at = 0; at + 512 <= archive.size() && archive[at] != '\0';) {
    const int64_t size = octal(at + 124, 12);
    if (archive[at + 156] == '0')
      headers.push_back({archive.substr(at, archive.find('\0', at) - at),
                         static_cast<uint32_t>(octal(at + 100, 8)),
                         static_cast<uint32_t>(octal(at + 108, 8)), octal(at + 136, 12)});
    at += 512 + (size + 511) / 512 * 512;
  }
  return headers;
}

void SetStatus(const std::string& path, uint32_t mode, uint32_t owner, int64_t seconds) {
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << "needs root";
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An archive is handed on: extracted with tar -p by someone else, a
// set-ID bit would make a program that runs as its extractor.
TEST_F(TarRunTest, SetIdBitsNeverGoIntoAnEntry) {
  const std::pair<const char*, uint32_t> files[] = {
      {"SUID", 04755}, {"SGID", 02750}, {"ALL", 07777}, {"PLAIN", 0640}};
  std::vector<std::string> names;
  for (const auto& [name, mode] : files) {
    WriteFileBytes(PathOf(name), ModelEncrypt(name, false));
    SetStatus(PathOf(name), mode, 0, 1600000000);
    names.push_back(name);
  }
  ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out);
  RunAll(runner, names);
  EXPECT_EQ(Headers(ReadFileBytes(Archive())),
            (std::vector<Header>{{"alt/SUID", 0755, 0, 1600000000},
                                 {"alt/SGID", 0750, 0, 1600000000},
                                 {"alt/ALL", 01777, 0, 1600000000},
                                 {"alt/PLAIN", 0640, 0, 1600000000}}));
}

// A name swapped for another file between any look by name and the open:
// the entry tells of the file whose bytes it holds, never of the other.
TEST_F(TarRunTest, AnEntryTellsOfTheFileItHolds) {
  WriteFileBytes(PathOf("A.TXT"), ModelEncrypt("des Opfers", false));
  SetStatus(PathOf("A.TXT"), 0750, 1234, 1500000000);
  WriteFileBytes(PathOf("B.TXT"), ModelEncrypt("des Angreifers", false));
  SetStatus(PathOf("B.TXT"), 0644, 4321, 1700000000);
  Faults().RunBeforeNthCall(FsCall::Open, 1, "A.TXT", [&] {
    ASSERT_EQ(rename(PathOf("B.TXT").c_str(), PathOf("A.TXT").c_str()), 0);
  });
  ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out);
  EXPECT_EQ(RunAll(runner, {"A.TXT"}), std::vector<FileResult>{FileResult::Succeeded});
  EXPECT_EQ(RunCommand("tar -xOf " + Archive()).output, "des Angreifers");
  EXPECT_EQ(Headers(ReadFileBytes(Archive())),
            std::vector<Header>({{"alt/A.TXT", 0644, 4321, 1700000000}}));
}

// One entry name, judged by the file behind it: the same file twice is
// stored once; another file under a name already stored is left out and
// fails; a name whose first file failed is still free. Files taken as
// they are (--plain-files) keep the same rules.
TEST_F(TarRunTest, OneNameInTheArchiveHoldsOneFile) {
  std::filesystem::create_directories(PathOf("x"));
  std::filesystem::create_directories(PathOf("y"));
  struct Case {
    const char* what;
    void (*arrange)(const std::string& dir);
    FileResult second;
    const char* stored;  // what the archive's one alt/F holds
    std::vector<LeftOutFile> leftOut;
  };
  const Case cases[] = {
      {"another file under the name",
       [](const std::string& d) {
         WriteFileBytes(d + "x/F", ModelEncrypt("aus x", false));
         WriteFileBytes(d + "y/F", ModelEncrypt("aus y", false));
       },
       FileResult::Failed,
       "aus x",
       {{"alt/F", true}}},
      {"a second name of the same file",
       [](const std::string& d) {
         WriteFileBytes(d + "x/F", ModelEncrypt("aus x", false));
         ASSERT_EQ(link((d + "x/F").c_str(), (d + "y/F").c_str()), 0);
       },
       FileResult::Succeeded,
       "aus x",
       {}},
      {"the first file under the name failed",
       [](const std::string& d) {
         std::string damaged = ModelEncrypt("aus x", false);
         damaged[31] ^= 1;
         WriteFileBytes(d + "x/F", damaged);
         WriteFileBytes(d + "y/F", ModelEncrypt("aus y", false));
       },
       FileResult::Succeeded,
       "aus y",
       {{"alt/F", false}}},
      {"another plain file under the name",
       [](const std::string& d) {
         WriteFileBytes(d + "x/F", "aus x");
         WriteFileBytes(d + "y/F", "aus y");
       },
       FileResult::Failed,
       "aus x",
       {{"alt/F", true}}},
      {"a second name of the same plain file",
       [](const std::string& d) {
         WriteFileBytes(d + "x/F", "aus x");
         ASSERT_EQ(link((d + "x/F").c_str(), (d + "y/F").c_str()), 0);
       },
       FileResult::Succeeded,
       "aus x",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ftruncate(out, 0), 0);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    std::filesystem::remove(PathOf("x/F"));
    std::filesystem::remove(PathOf("y/F"));
    c.arrange(Dir());
    Directory xDir, yDir;
    ASSERT_EQ(xDir.Open(Faults(), dirHandle, "x"), FsError::None);
    ASSERT_EQ(yDir.Open(Faults(), dirHandle, "y"), FsError::None);
    const DirHandle x = xDir.Handle(), y = yDir.Handle();
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out, true);
    const CryptContext context{Faults(), *key, Workers(), Buffers(), settings};
    (void)runner.RunFile({context, {x, x, "F"}, PatternDir, style, "1/2"});
    EXPECT_EQ(runner.RunFile({context, {y, y, "F"}, PatternDir, style, "2/2"}), c.second);
    EXPECT_EQ(runner.LeftOut(), c.leftOut);
    EXPECT_TRUE(runner.FinishArchive());
    EXPECT_EQ(RunCommand("tar -tf " + Archive()).output, "alt/F\n");
    EXPECT_EQ(RunCommand("tar -xOf " + Archive()).output, c.stored);
  }
}

std::size_t CountReads(const std::vector<RecordedCall>& calls, const std::string& name) {
  std::size_t reads = 0;
  for (const RecordedCall& call : calls)
    reads += call.Kind == FsCall::Read && call.Path.ends_with("/" + name) ? 1 : 0;
  return reads;
}

// A mixed box: a file that is not encrypted goes in as it is only with
// --plain-files, read once, its entry told by the open file as a
// decrypted file's is; without it, it stays out.
TEST_F(TarRunTest, PlainFilesGoInAsTheyAreOnlyWhenAsked) {
  const std::string plain = Patterned(2 * B + 7, 6);
  WriteFileBytes(PathOf("A.TXT"), ModelEncrypt("verschlüsselt", false));
  WriteFileBytes(PathOf("P.DOC"), plain);
  SetStatus(PathOf("P.DOC"), 04640, 1234, 1500000000);
  WriteFileBytes(PathOf("LEER"), "");
  for (const bool plainFiles : {false, true}) {
    SCOPED_TRACE(plainFiles ? "--plain-files" : "without it");
    ASSERT_EQ(ftruncate(out, 0), 0);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    Faults().Clear();
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out, plainFiles);
    const FileResult plainResult = plainFiles ? FileResult::Succeeded : FileResult::Failed;
    EXPECT_EQ(RunAll(runner, {"A.TXT", "P.DOC", "LEER"}),
              (std::vector<FileResult>{FileResult::Succeeded, plainResult, plainResult}));
    EXPECT_EQ(runner.TookAsIs(), plainFiles);
    const std::string list = RunCommand("tar -tf " + Archive()).output;
    if (!plainFiles) {
      EXPECT_EQ(runner.LeftOut(), (std::vector<LeftOutFile>{{"alt/P.DOC"}, {"alt/LEER"}}));
      EXPECT_EQ(list, "alt/A.TXT\n");
      continue;
    }
    EXPECT_EQ(runner.LeftOut(), std::vector<LeftOutFile>{});
    EXPECT_EQ(list, "alt/A.TXT\nalt/P.DOC\nalt/LEER\n");
    EXPECT_TRUE(RunCommand("tar -xOf " + Archive() + " alt/P.DOC").output == plain);
    const std::vector<Header> headers = Headers(ReadFileBytes(Archive()));
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[1], (Header{"alt/P.DOC", 0640, 1234, 1500000000}));
    // The header's first bytes, then each buffer once: one pass, no check.
    EXPECT_EQ(CountReads(Faults().Calls(), "P.DOC"), 1u + 3u);
  }
}

// A plain file is read only once, so what the open showed is what its
// entry claims: a buffer goes out only while the file's size and times
// are still those of the open. One cut short, grown, written or touched
// while read ends the stream before the buffer read after the change, as
// a decrypted file that changed does, even in its last buffer; an empty
// one, whose entry has not begun, is only left out.
TEST_F(TarRunTest, APlainFileThatChangesWhileReadCutsTheArchive) {
  const std::string plain = Patterned(3 * B + 40, 7);
  struct Case {
    const char* what;
    std::string before;  // P.DOC
    void (*change)(const std::string& path);
    int read;             // of P.DOC (1: the header's bytes) before which it changes, or fails
    bool fails;           // the read fails instead
    std::size_t written;  // of its bytes before the cut; 0: its entry never began
    const char* screenText;
  };
  const auto grow = [](const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "mehr";
  };
  const char* changed = "Archiv abgebrochen: 'alt/P.DOC' wurde beim Lesen geändert.";
  const Case cases[] = {
      {"grows", plain, grow, 3, false, B, changed},
      {"grows during its last read", plain, grow, 5, false, 3 * B, changed},
      {"cut short", plain,
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), B + 3), 0); }, 3, false, B,
       changed},
      {"written over in place", plain,
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(pwrite(fd, "x", 1, 5), 1);
         close(fd);
       },
       3, false, B, changed},
      {"touched", plain,
       [](const std::string& path) { ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); },
       3, false, B, changed},
      {"a read fails", plain, nullptr, 3, true, B,
       "Archiv abgebrochen: 'alt/P.DOC' konnte nicht ganz gelesen werden."},
      {"empty, and grows", "", grow, 1, false, 0, "Datei wurde geändert - Ausgabe abgebrochen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ftruncate(out, 0), 0);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    Faults().Clear();
    const std::size_t shown = screen->Text().size();
    WriteFileBytes(PathOf("A.TXT"), ModelEncrypt("erste", false));
    WriteFileBytes(PathOf("P.DOC"), c.before);
    WriteFileBytes(PathOf("C.TXT"), "dritte");
    // Times of the past: a change now moves them, however coarse the clock.
    SetStatus(PathOf("P.DOC"), 0644, 0, 1500000000);
    if (c.fails) {
      Faults().FailNthCall(FsCall::Read, c.read, "P.DOC");
    } else {
      const std::string path = PathOf("P.DOC");
      Faults().RunBeforeNthCall(FsCall::Read, c.read, "P.DOC", [&c, path] { c.change(path); });
    }
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out, true);
    const std::vector<FileResult> results = RunAll(runner, {"A.TXT", "P.DOC", "C.TXT"});
    // The stream is cut exactly where bytes of the entry went out.
    EXPECT_EQ(screen->Text().find("Archiv abgebrochen", shown) != std::string::npos,
              c.written != 0);
    EXPECT_NE(screen->Text().find(c.screenText, shown), std::string::npos) << screen->Text();
    const std::string archive = ReadFileBytes(Archive());
    const VkRun list = RunCommand("tar -tf " + Archive());
    if (c.written != 0) {
      EXPECT_EQ(results, (std::vector<FileResult>{FileResult::Succeeded, FileResult::Fatal}));
      // Its bytes as the open found them end the stream: no padding, no end blocks.
      ASSERT_GT(archive.size(), c.written);
      EXPECT_TRUE(archive.substr(archive.size() - c.written) == plain.substr(0, c.written));
      EXPECT_NE(list.exitCode, 0) << list.output;
    } else {
      EXPECT_EQ(results, (std::vector<FileResult>{FileResult::Succeeded, FileResult::Failed,
                                                  FileResult::Succeeded}));
      EXPECT_EQ(runner.LeftOut(), std::vector<LeftOutFile>{{"alt/P.DOC"}});
      EXPECT_EQ(list.output, "alt/A.TXT\nalt/C.TXT\n");
      EXPECT_EQ(list.exitCode, 0) << list.output;
    }
  }
}

// A break once an entry has begun cuts the archive too, but the run ends
// as a break, and the line says so, never that the file changed.
TEST_F(TarRunTest, ABreakInsideAnEntryCutsTheArchiveAsABreak) {
  const std::string plain = Patterned(3 * B + 40, 8);
  struct Case {
    const char* what;
    std::string file;
    int read;  // of F before which the break comes: its first buffer still goes out
  };
  const Case cases[] = {
      {"encrypted", ModelEncrypt(plain, false), 7},  // 2 of the header, 4 of the check
      {"plain", plain, 2},                           // 1 of the header's bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ftruncate(out, 0), 0);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    Faults().Clear();
    const std::size_t shown = screen->Text().size();
    WriteFileBytes(PathOf("F"), c.file);
    Faults().RunBeforeNthCall(FsCall::Read, c.read, "F", [] { BreakFlag = 1; });
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out, true);
    const CryptContext context{Faults(), *key, Workers(), Buffers(), settings};
    EXPECT_EQ(runner.RunFile({context, {dirHandle, dirHandle, "F"}, PatternDir, style, "1/1"}),
              FileResult::Aborted);
    const std::string text = screen->Text().substr(shown);
    EXPECT_NE(text.find("Archiv abgebrochen: 'alt/F' steht nur zum Teil darin."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("geändert"), std::string::npos) << text;
    const std::string archive = ReadFileBytes(Archive());
    EXPECT_TRUE(archive.substr(archive.size() - B) == plain.substr(0, B));
  }
}

// A file taken as it is says so on its line, also where passing files
// have none: on the row where it fits, after cells taken from a long
// name, or on indented lines below.
TEST_F(TarRunTest, APlainFileIsNamedOnItsLineAtEveryWidth) {
  struct Case {
    int width;
    const char* name;
    const char* rows;
  };
  const Case cases[] = {
      {80, "notiz.txt", "  entschlüssele    notiz.txt  unverschlüsselt ins Archiv übernommen.\n"},
      {80, "protokoll-der-sitzung-vom-4-januar-2027.txt",
       "  entschlüssele protokoll-de…ar-2027.txt  unverschlüsselt ins Archiv übernommen.\n"},
      {40, "notiz.txt",
       "entschlüssele notiz.txt\n"
       "    unverschlüsselt ins Archiv\n"
       "    übernommen.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.name);
    ScreenConsole shown;
    shown.SetWidth(c.width);
    SetConsole(&shown);
    WriteFileBytes(PathOf(c.name), "klar");
    style.NameField = static_cast<int>(std::string(c.name).size());
    ReadOnlyRunner runner(Faults(), ReadOnlyRun::ToTar, out, true);
    const CryptContext context{Faults(), *key, Workers(), Buffers(), settings};
    EXPECT_EQ(runner.RunFile({context, {dirHandle, dirHandle, c.name}, PatternDir, style, "1/1"}),
              FileResult::Succeeded);
    EXPECT_EQ(shown.Text(), c.rows);
    EXPECT_EQ(shown.Wraps(), 0);
    SetConsole(&*screen);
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
