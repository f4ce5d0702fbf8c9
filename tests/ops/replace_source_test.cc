// What encryption and decryption share once the body is written: the order
// that keeps a crash from losing data, the result's permissions and owner,
// the temporary file's own safety, and the progress bar's growth.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ops/crypt_disk_fixture.h"
#include "ops/crypt_file.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

class ReplaceSourceTest : public DiskCryptTest {};

struct Operation {
  const char* name;
  FileOperation run;
  bool encrypting;
};
const Operation Operations[] = {{"encrypting", EncryptLine, true},
                                {"decrypting", DecryptLine, false}};

// The source an operation is given for plain.
std::string SourceFor(const Operation& op, const std::string& plain) {
  return op.encrypting ? plain : ModelEncrypt(plain, false);
}

// Whether the bytes of path are the operation's complete result for plain.
bool IsResult(const Operation& op, const std::string& path, const std::string& plain) {
  const std::string bytes = ReadFileBytes(path);
  std::string decrypted;
  return op.encrypting ? ModelDecrypt(bytes, decrypted) && decrypted == plain : bytes == plain;
}

// The order of syncs: the result's data reaches the disk before it takes
// the source's name in one exchange; the name is flushed before the old
// file, now under VK.TMP, is wiped through its handle and deleted.
TEST_F(ReplaceSourceTest, ResultReachesTheDiskBeforeTheSourceGoes) {
  Settings().WipeSource = 1;
  const std::string source = PathOf("DATEN.TXT"), temp = PathOf("VK.TMP");
  for (const Operation& op : Operations) {
    SCOPED_TRACE(op.name);
    WriteFileBytes(source, SourceFor(op, Patterned(100)));
    Faults().Clear();
    ASSERT_EQ(op.run("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    std::vector<RecordedCall> order;
    for (const RecordedCall& call : Faults().Calls()) {
      if (call.Kind == FsCall::Sync || call.Kind == FsCall::SyncDirectory ||
          call.Kind == FsCall::Unlink || call.Kind == FsCall::Rename ||
          call.Kind == FsCall::CopyPermissions || call.Kind == FsCall::CopyAttributes ||
          (call.Kind == FsCall::Open && call.Path == source) ||
          (call.Kind == FsCall::Close && call.Path == temp)) {
        order.push_back(call);
      }
    }
    const std::vector<RecordedCall> expected = {
        {FsCall::Open, source},
        {FsCall::CopyPermissions, temp},
        {FsCall::CopyAttributes, temp},
        {FsCall::Sync, temp},
        {FsCall::Close, temp},
        {FsCall::Rename, temp, source, RenameHow::Exchange},
        {FsCall::SyncDirectory, Dir()},
        {FsCall::Sync, source},  // the wiping pass, through the handle opened first
        {FsCall::Unlink, temp},  // the old file, which the exchange put under VK.TMP
    };                           // the directory is synced once at the end of its pattern
    EXPECT_EQ(order, expected);
  }
}

// Where the file system is not known to keep its metadata in order (FAT
// writes a renamed file's entry only with the file), the result's entry
// is synced through a handle of its own before the source can go: in
// place after the directory (the old entry gone first, no exchange, whose
// two entries FAT writes apart), into a target directory before it.
TEST_F(ReplaceSourceTest, ResultsEntryIsSyncedWhereOrderIsNotKnown) {
  const std::string source = PathOf("DATEN.TXT"), temp = PathOf("VK.TMP");
  const std::string out = PathOf("aus"), result = out + "/DATEN.TXT", outTemp = out + "/VK.TMP";
  for (const bool toTarget : {false, true}) {
    SCOPED_TRACE(toTarget ? "/t /d" : "in place");
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    WriteFileBytes(source, Patterned(100));
    Settings().TargetDirGiven = toTarget;
    Settings().TargetDir = out + "/";
    Settings().KeepSources = !toTarget;
    Faults().Clear();
    Faults().FailCallsOnPath(FsCall::OrdersMetadata, "");
    Faults().PretendMedium(Medium::Fat);  // the medium not known to keep order
    ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    std::vector<RecordedCall> order;
    for (const RecordedCall& call : Faults().Calls()) {
      if (call.Kind == FsCall::Sync || call.Kind == FsCall::SyncDirectory ||
          call.Kind == FsCall::Unlink || call.Kind == FsCall::Rename)
        order.push_back(call);
    }
    const std::vector<RecordedCall> expected =
        toTarget ? std::vector<RecordedCall>{{FsCall::Sync, outTemp},
                                             {FsCall::Rename, outTemp, result},
                                             {FsCall::Sync, result},
                                             {FsCall::SyncDirectory, out + "/"},
                                             {FsCall::Rename, source, temp, RenameHow::Aside},
                                             {FsCall::Unlink, temp}}
                 : std::vector<RecordedCall>{{FsCall::Sync, temp},
                                             {FsCall::Rename, temp, source, RenameHow::Replace},
                                             {FsCall::SyncDirectory, Dir()},
                                             {FsCall::Sync, source}};
    EXPECT_EQ(order, expected);
  }
}

// Only root may give a file to another owner; CI runs as root.
bool AsRoot() {
  return geteuid() == 0;
}

TEST_F(ReplaceSourceTest, ResultTakesTheSourcesPermissionsAndOwner) {
  const std::string path = PathOf("DATEN.TXT");
  const mode_t modes[] = {0640, 0604, 0400, 02750};
  for (const Operation& op : Operations) {
    for (const mode_t mode : modes) {
      SCOPED_TRACE(testing::Message() << op.name << ", mode " << std::oct << mode);
      WriteFileBytes(path, SourceFor(op, Patterned(300)));
      if (AsRoot()) {
        ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
      }
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      ASSERT_EQ(op.run("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
      EXPECT_TRUE(IsResult(op, path, Patterned(300)));
      struct stat result;
      ASSERT_EQ(stat(path.c_str(), &result), 0);
      EXPECT_EQ(result.st_mode & 07777, mode);
      if (AsRoot()) {
        EXPECT_EQ(result.st_uid, 1234u);
        EXPECT_EQ(result.st_gid, 5678u);
      }
    }
  }
}

TEST_F(ReplaceSourceTest, UnfinishedTemporaryFileIsOwnerOnly) {
  for (const Operation& op : Operations) {
    SCOPED_TRACE(op.name);
    WriteFileBytes(PathOf("DATEN.TXT"), SourceFor(op, Patterned(2 * 65024)));
    ASSERT_EQ(chmod(PathOf("DATEN.TXT").c_str(), 0644), 0);
    Faults().Clear();
    BreakFlag = 1;
    Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");  // keeps the unfinished file to look at
    ASSERT_EQ(op.run("DATEN.TXT", Dir(), ""), FileResult::Fatal);
    struct stat temp;
    ASSERT_EQ(stat(PathOf("VK.TMP").c_str(), &temp), 0);
    EXPECT_EQ(temp.st_mode & 07777, 0600u);
    ASSERT_EQ(unlink(PathOf("VK.TMP").c_str()), 0);
  }
}

// A VK.TMP that is a link, even to nothing, is never followed: whoever
// placed it gets no file created or overwritten where it points.
TEST_F(ReplaceSourceTest, TemporaryNameThatIsALinkIsRefused) {
  const std::string plain = Patterned(500);
  for (const Operation& op : Operations) {
    for (const bool dangling : {true, false}) {
      SCOPED_TRACE(testing::Message() << op.name << ", dangling " << dangling);
      const std::string aim = PathOf("ZIEL");
      std::remove(aim.c_str());
      if (!dangling) WriteFileBytes(aim, "fremd");
      ASSERT_EQ(symlink(aim.c_str(), PathOf("VK.TMP").c_str()), 0);
      const std::string source = SourceFor(op, plain);
      WriteFileBytes(PathOf("DATEN.TXT"), source);
      ScreenConsole caseScreen;  // not the line of an earlier case
      SetConsole(&caseScreen);
      EXPECT_EQ(op.run("DATEN.TXT", Dir(), ""), FileResult::Failed);
      SetConsole(&*screen);
      EXPECT_NE(caseScreen.Text().find("VK.TMP von früher - Datei bleibt."), std::string::npos);
      EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), source);
      EXPECT_EQ(PathExists(aim), !dangling);
      if (!dangling) {
        EXPECT_EQ(ReadFileBytes(aim), "fremd");
      }
      ASSERT_EQ(unlink(PathOf("VK.TMP").c_str()), 0);
    }
  }
}

// A screen that notes how many cells of the bar stand on row 1 after each
// write that draws some.
class BarScreen : public ScreenConsole {
 public:
  explicit BarScreen(std::string cell) : cell_(std::move(cell)) {}
  void Write(std::string_view text) override {
    ScreenConsole::Write(text);
    if (text.find(cell_) == std::string_view::npos) return;
    const std::string row = Row(1);
    int cells = 0;
    for (std::size_t at = row.find(cell_); at != std::string::npos;
         at = row.find(cell_, at + cell_.size())) {
      ++cells;
    }
    seen.push_back(cells);
  }
  std::vector<int> seen;

 private:
  std::string cell_;
};

// The bar grows after every buffer read of a whole cycle, never in the last
// partial one, and is drawn full at the end.
TEST_F(ReplaceSourceTest, BarGrowsWithEveryBufferOfAWholeCycle) {
  ASSERT_TRUE((UseBuffers(2), true));
  const std::string plain = Patterned(4 * 65024 + 100);
  for (const Operation& op : Operations) {
    SCOPED_TRACE(op.name);
    WriteFileBytes(PathOf("DATEN.TXT"), SourceFor(op, plain));
    BarScreen bar(op.encrypting ? "░" : "▒");
    SetConsole(&bar);
    EXPECT_EQ(op.run("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    SetConsole(&*screen);
    // One cell per (4 × 65024 + 100) / 20 = 13009 bytes.
    EXPECT_EQ(bar.seen, (std::vector<int>{4, 9, 14, 19, 20}));
    EXPECT_TRUE(IsResult(op, PathOf("DATEN.TXT"), plain));
  }
}

}  // namespace
