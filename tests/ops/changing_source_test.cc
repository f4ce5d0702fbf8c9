// A source that another program changes while it is being encrypted or
// decrypted must not be replaced by a result that no longer matches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "ops/crypt_disk_fixture.h"
#include "ops/crypt_file.h"
#include "platform/byte_order.h"

namespace {

class ChangingSourceTest : public DiskCryptTest {};

constexpr std::size_t B = 65024;  // one work buffer

// A screen that changes a file when the first bar cell is drawn, that is
// after the first buffer of the body has been read.
class ChangingScreen : public ScreenConsole {
 public:
  explicit ChangingScreen(std::function<void()> change) : change_(std::move(change)) {}
  void Write(std::string_view text) override {
    if (change_ &&
        (text.find("░") != std::string_view::npos || text.find("▒") != std::string_view::npos)) {
      change_();
      change_ = nullptr;
    }
    ScreenConsole::Write(text);
  }

 private:
  std::function<void()> change_;
};

void Append(const std::string& path) {
  WriteFileBytes(path, ReadFileBytes(path) + "noch ein Satz");
}

void CutTo(const std::string& path, off_t length) {
  ASSERT_EQ(truncate(path.c_str(), length), 0);
}

// Sets a file's times an hour into the past, so that a write made in the
// same clock tick as its last change still shows in its modification time.
void Age(const std::string& path) {
  const timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
}

// Eight bytes written in place: the length stays, the times change.
void Overwrite(const std::string& path) {
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << "8 Bytes!";
}

// A source changed while it is read, by length or in place, is no longer
// the file the result was made from: it stays, and VK.TMP goes.
TEST_F(ChangingSourceTest, SourceChangedWhileReadIsNotReplaced) {
  const std::string plain = Patterned(3 * B);
  const std::string encrypted = ModelEncrypt(plain, false);
  struct Case {
    const char* situation;
    FileOperation run;
    std::string source;
    std::function<void(const std::string&)> change;
    const char* line;
  } cases[] = {
      {"encrypting, grows", EncryptLine, plain, Append,
       "  verschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
      {"encrypting, written in place", EncryptLine, plain, Overwrite,
       "  verschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
      {"decrypting, grows", DecryptLine, encrypted, Append,
       "  entschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
      {"decrypting, written in place", DecryptLine, encrypted, Overwrite,
       "  entschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const std::string path = PathOf("DATEN.TXT");
    WriteFileBytes(path, c.source);
    Age(path);
    std::string after;
    ChangingScreen changing([&] {
      c.change(path);
      after = ReadFileBytes(path);
    });
    SetConsole(&changing);
    EXPECT_EQ(c.run("DATEN.TXT", Dir(), ""), FileResult::Failed);
    SetConsole(&*screen);
    EXPECT_EQ(changing.Row(1), c.line);
    EXPECT_EQ(changing.Row(2), "    Originaldatei von anderem Programm geändert.");
    EXPECT_EQ(LastFailure(), "Originaldatei von anderem Programm geändert");
    EXPECT_TRUE(ReadFileBytes(path) == after);
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  }
}

TEST_F(ChangingSourceTest, SourceCutShortWhileEncryptedStays) {
  const std::string path = PathOf("DATEN.TXT");
  WriteFileBytes(path, Patterned(3 * B));
  ChangingScreen changing([&] { CutTo(path, B + 10); });
  SetConsole(&changing);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  SetConsole(&*screen);
  EXPECT_EQ(changing.Row(1), "  verschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN.");
  EXPECT_TRUE(ReadFileBytes(path) == Patterned(3 * B).substr(0, B + 10));
  EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
}

// Another run that finishes the same file meanwhile: it wipes the file
// being read here (when wiping), deletes it and puts its result under the
// name. That result stays; this run's result replaces nothing.
TEST_F(ChangingSourceTest, SourceReplacedByAnotherRunStays) {
  const std::string path = PathOf("DATEN.TXT"), theirs = "das Ergebnis des anderen Laufs";
  const auto replace = [&](bool wipe) {
    if (wipe) {  // in place, so the file keeps its length
      const std::string zeros(ReadFileBytes(path).size(), '\0');
      std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << zeros;
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    WriteFileBytes(path, theirs);
  };
  struct Case {
    FileOperation run;
    std::string source;
    bool wipe;
    const char* line;
  } cases[] = {
      {EncryptLine, Patterned(3 * B), true,
       "  verschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
      {DecryptLine, ModelEncrypt(Patterned(3 * B), false), false,
       "  entschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes(path, c.source);
    ChangingScreen changing([&] { replace(c.wipe); });
    SetConsole(&changing);
    EXPECT_EQ(c.run("DATEN.TXT", Dir(), ""), FileResult::Failed);
    SetConsole(&*screen);
    EXPECT_EQ(changing.Row(1), c.line);
    EXPECT_EQ(ReadFileBytes(path), theirs);
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  }
}

// Claims of 2^31 bytes or more read as negative sizes in a signed field:
// they are damage, rejected before a byte reaches VK.TMP.
TEST_F(ChangingSourceTest, SizeClaimsBeyondTheFormatWriteNothing) {
  for (const uint32_t claim : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claim);
    std::string file = ModelEncrypt(Patterned(500), false);
    Store32(reinterpret_cast<uint8_t*>(file.data()) + 4, claim);
    WriteFileBytes(PathOf("DATEN.TXT"), file);
    Faults().ForgetCalls();
    EXPECT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
    int writes = 0;
    for (const RecordedCall& call : Faults().Calls()) writes += call.Kind == FsCall::Write;
    Faults().Clear();
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(ReadFileBytes(PathOf("DATEN.TXT")) == file);
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  }
}

}  // namespace

// The name found as a file is a FIFO or a directory by the time it is
// opened: it cannot be read as a source, whatever the options.
TEST_F(ChangingSourceTest, NameThatIsNoLongerAFileIsNotOpened) {
  const std::string path = PathOf("DATEN.TXT");
  const auto fifo = [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
  const auto directory = [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); };
  for (const bool wipe : {false, true}) {
    for (const FileOperation run : {EncryptLine, DecryptLine}) {
      for (const auto& make : {std::function<void()>(fifo), std::function<void()>(directory)}) {
        SCOPED_TRACE(wipe);
        Settings().WipeSource = wipe;
        make();
        ScreenConsole fresh;
        SetConsole(&fresh);
        EXPECT_EQ(run("DATEN.TXT", Dir(), ""), FileResult::Failed);
        SetConsole(&*screen);
        EXPECT_NE(fresh.Row(1).find("kann Originaldatei nicht öffnen."), std::string::npos)
            << fresh.Row(1);
        EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
        ASSERT_EQ(remove(path.c_str()), 0);
      }
    }
  }
}
