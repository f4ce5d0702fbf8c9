// Another program acts once, at each call in turn from the moment VK.TMP is
// complete to the end of the file's work: it appends to the source, writes
// into it, saves a new file over its name or gives it a second name. Each
// window of the replace step is thereby hit exactly; in none of them may
// what the other program wrote be lost. Leases are refused here (the
// writers run in this thread), so the checks of every step must hold alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "ops/crypt_disk_fixture.h"

namespace {

class ReplaceWindowTest : public DiskCryptTest {};

constexpr std::size_t B = 65024;  // one work buffer
const std::string Marker = "von einem anderen Programm";

enum class Act { Append, Overwrite, SaveOver, Link, HeldWrite };

const char* NameOf(Act act) {
  switch (act) {
    case Act::Append:
      return "append";
    case Act::Overwrite:
      return "overwrite in place";
    case Act::SaveOver:
      return "save a new file over the name";
    case Act::Link:
      return "add a link";
    case Act::HeldWrite:
      return "write through a handle opened before";
  }
  return "";
}

// Writes Marker into the file at path, at its end or at offset 4096; false
// when there is no file to write.
bool WriteInto(const std::string& path, bool append) {
  const int fd = open(path.c_str(), O_WRONLY | (append ? O_APPEND : 0));
  if (fd < 0) return false;
  const bool done =
      append
          ? write(fd, Marker.data(), Marker.size()) == static_cast<ssize_t>(Marker.size())
          : pwrite(fd, Marker.data(), Marker.size(), 4096) == static_cast<ssize_t>(Marker.size());
  close(fd);
  return done;
}

// Starts an editor that opens the source to append, and returns once its
// open waits on vk's lease (or after five seconds).
std::thread AppenderWaitingOnTheLease(const std::string& source) {
  std::thread writer([source] { EXPECT_TRUE(WriteInto(source, true)); });
  for (int i = 0; i < 5000 && !LeaseBreaking(source); ++i) usleep(1000);
  return writer;
}

struct Layout {
  const char* name;  // the test's name
  const char* what;
  bool wipe, toTarget;
  bool unordered = false;  // a file system not known to keep its metadata in order
};

const Layout Layouts[] = {
    {"InPlace", "in place", false, false},
    {"InPlaceUnordered", "in place, metadata not known in order", false, false, true},
    {"InPlaceWiped", "in place, /o", true, false},
    {"ToTarget", "/t /d", false, true},
    {"ToTargetWiped", "/t /o /d", true, true}};

void PrintTo(const Layout& layout, std::ostream* os) {
  *os << layout.what;
}

// One layout per test, so that the runs of the slow ones go side by side.
class ReplaceWindowLayoutTest : public DiskCryptTest, public testing::WithParamInterface<Layout> {};

TEST_P(ReplaceWindowLayoutTest, NothingAnotherProgramWritesIsLost) {
  const Layout& layout = GetParam();
  const std::string plain = Patterned(2 * B + 5);
  const std::string source = PathOf("DATEN.TXT"), link = PathOf("ZWEITER"), out = PathOf("aus");
  for (const bool exchange : {true, false}) {
    for (const Act act : {Act::Append, Act::Overwrite, Act::SaveOver, Act::Link, Act::HeldWrite}) {
      for (int k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << layout.what << (exchange ? "" : ", no exchange") << ", "
                                        << NameOf(act) << " at call " << k);
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::filesystem::remove(link);
        std::filesystem::remove(PathOf("VK.TMP"));
        WriteFileBytes(source, plain);
        // An editor that keeps the file open, as leases are not there to refuse.
        const int held = act == Act::HeldWrite ? open(source.c_str(), O_WRONLY) : -1;
        Settings().WipeSource = layout.wipe;
        Settings().WipePasses = 2;
        Settings().TargetDirGiven = layout.toTarget;
        Settings().KeepSources = !layout.toTarget;
        Settings().TargetDir = out + "/";
        Faults().Clear();
        if (!exchange) Faults().RefuseRenames(RenameHow::Exchange);
        if (layout.unordered) {
          Faults().FailCallsOnPath(FsCall::OrdersMetadata, "");
          Faults().PretendMedium(Medium::Fat);  // the medium not known to keep order
        }
        bool acted = false, fired = false, unlinking = false, renaming = false, passEnding = false;
        RecordedCall at{FsCall::Any, ""};
        std::string linked;
        const auto action = [&] {
          fired = true;
          const std::vector<RecordedCall> calls = Faults().Calls();
          at = calls.back();
          const auto any = [&](FsCall kind) {
            return std::any_of(calls.begin(), calls.end(),
                               [&](const RecordedCall& call) { return call.Kind == kind; });
          };
          unlinking = any(FsCall::Unlink);
          // A pass's own change of the file is taken right after its flush.
          passEnding = at.Kind == FsCall::Stat && calls.size() >= 2 &&
                       calls[calls.size() - 2].Kind == FsCall::Sync &&
                       calls[calls.size() - 2].Path == source;
          renaming = any(FsCall::Rename);
          switch (act) {
            case Act::Append:
            case Act::Overwrite:
              acted = WriteInto(source, act == Act::Append);
              break;
            case Act::SaveOver:
              WriteFileBytes(source + ".neu", Marker);
              acted = rename((source + ".neu").c_str(), source.c_str()) == 0;
              break;
            case Act::Link:
              acted = ::link(source.c_str(), link.c_str()) == 0;
              linked = ReadFileBytes(link);
              break;
            case Act::HeldWrite:
              acted = pwrite(held, Marker.data(), Marker.size(), 4096) ==
                      static_cast<ssize_t>(Marker.size());
              break;
          }
        };
        // Counted from the flush that completes VK.TMP.
        Faults().RunBeforeNthCall(FsCall::Sync, 1, "VK.TMP",
                                  [&] { Faults().RunBeforeNthCall(FsCall::Any, k, "", action); });
        (void)EncryptLine("DATEN.TXT", Dir(), "");
        struct stat heldStatus = {};
        const bool heldNamed =
            held >= 0 && fstat(held, &heldStatus) == 0 && heldStatus.st_nlink > 0;
        if (held >= 0) close(held);
        if (!fired) break;  // past the file's last call
        if (!acted) continue;
        // On FAT the result replaces the source (FAT writes an exchange's
        // two entries apart).
        const bool exchanged = exchange && !layout.unordered;
        const std::string now = ReadFileBytes(source);
        // The one window left where the file system has no exchange: a
        // write or a save between the last check and rename(2), which
        // leaves the old file without a name. (A link made there keeps it.)
        const bool knownWindow =
            !exchanged && !layout.toTarget && act != Act::Link && at.Kind == FsCall::Rename;
        // A link made while a pass writes cannot stop that pass.
        const bool duringPass =
            at.Path == source &&
            (at.Kind == FsCall::Seek || at.Kind == FsCall::Write || at.Kind == FsCall::Sync);
        switch (act) {
          case Act::Append:
          case Act::Overwrite:
            if (!knownWindow) {
              EXPECT_NE(now.find(Marker), std::string::npos) << "the write is lost";
            }
            break;
          case Act::SaveOver:
            if (!knownWindow) {
              EXPECT_EQ(now, Marker) << "the saved file is lost";
            }
            break;
          case Act::Link:
            if (!duringPass) {
              EXPECT_TRUE(ReadFileBytes(link) == linked) << "the linked file was wiped";
            }
            break;
          case Act::HeldWrite:
            // Without a lease, what remains: a write in the instant before
            // the delete (or after it), while a pass overwrites the file
            // (up to the state taken after it), or, without an exchange,
            // once rename(2) took its last name.
            if (!duringPass && !passEnding && !unlinking &&
                !(!exchanged && !layout.toTarget && renaming)) {
              EXPECT_TRUE(heldNamed) << "the file written through its handle was deleted at "
                                     << testing::PrintToString(at);
            }
            break;
        }
        if (HasFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReplaceWindowLayoutTest, testing::ValuesIn(Layouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return info.param.name;
                         });

// Without an exchange, rename(2) takes the source's last name; a write
// that reached the source just before, or in the moment after (a writer
// that waited on the lease, say), goes with it. vk must not then claim
// that it kept the source: the line says the change is lost.
TEST_F(ReplaceWindowTest, ChangeToASourceWithoutANameIsNeverReportedKept) {
  const std::string plain = Patterned(B + 5), source = PathOf("DATEN.TXT");
  for (const bool wipe : {false, true}) {
    // The write lands just before the rename, or after it at the k-th look.
    for (int k = 0; k <= 3; ++k) {
      SCOPED_TRACE(testing::Message() << (wipe ? "/o" : "in place") << ", write at " << k);
      WriteFileBytes(source, plain);
      Settings().WipeSource = wipe;
      Settings().WipePasses = 2;
      Faults().Clear();
      Faults().RefuseRenames(RenameHow::Exchange);
      int fd = -1;
      Faults().RunBeforeNthCall(FsCall::Rename, 2, "VK.TMP", [&] {
        // The writer's file stays open: what it wrote is still there to find.
        fd = open(source.c_str(), O_WRONLY | O_APPEND);
        const auto writeMarker = [&] {
          EXPECT_EQ(write(fd, Marker.data(), Marker.size()), ssize_t(Marker.size()));
        };
        if (k == 0) {
          writeMarker();
        } else {
          Faults().RunBeforeNthCall(FsCall::Stat, k, "DATEN.TXT", writeMarker);
        }
      });
      ScreenConsole caseScreen;
      SetConsole(&caseScreen);
      const FileResult result = EncryptLine("DATEN.TXT", Dir(), "");
      SetConsole(&*screen);
      struct stat status;
      const bool named = fstat(fd, &status) == 0 && status.st_nlink > 0;
      close(fd);
      EXPECT_FALSE(named);
      EXPECT_EQ(caseScreen.Text().find("nicht gelöscht"), std::string::npos) << caseScreen.Text();
      // Before the look that follows the rename; later ones may meet a pass.
      if (k <= 1) {
        EXPECT_EQ(result, FileResult::Failed);
        EXPECT_NE(
            caseScreen.Text().find("Originaldatei wurde inzwischen geändert - Änderung verloren."),
            std::string::npos)
            << caseScreen.Text();
      }
    }
  }
}

// Two programs at once: one writes into the source just before the
// exchange, so that vk would put it back; another saves its file over the
// result just after. The saved file keeps the name; the changed source
// stays under VK.TMP.
TEST_F(ReplaceWindowTest, FileSavedOverTheResultIsNeverSwappedAway) {
  const std::string plain = Patterned(B + 5), source = PathOf("DATEN.TXT");
  WriteFileBytes(source, plain);
  Faults().RunBeforeNthCall(FsCall::Rename, 1, "VK.TMP", [&] { WriteInto(source, true); });
  Faults().RunBeforeNthCall(FsCall::Rename, 1, "VK.TMP", [&] {
    Faults().RunBeforeNthCall(FsCall::StatAt, 1, "VK.TMP", [&] {
      WriteFileBytes(source + ".neu", "gespeichert");
      ASSERT_EQ(rename((source + ".neu").c_str(), source.c_str()), 0);
    });
  });
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  EXPECT_EQ(ReadFileBytes(source), "gespeichert");
  EXPECT_TRUE(ReadFileBytes(PathOf("VK.TMP")) == plain + Marker);
}

// With a lease, a writer that opens the source in the last moment waits,
// and vk, seeing it, puts the source back: the write lands in the source.
// One that had it open already keeps vk from touching the file.
TEST_F(ReplaceWindowTest, LeaseHoldsAWriterOffUntilTheSourceIsBack) {
  const std::string plain = Patterned(B + 5), source = PathOf("DATEN.TXT");
  Faults().RefuseLeases(false);
  WriteFileBytes(source, plain);
  std::thread writer;
  Faults().RunBeforeNthCall(FsCall::Rename, 1, "VK.TMP", [&] {
    // An editor opens the file to append and waits on the lease; the
    // exchange comes once its open has found the file and is waiting.
    writer = AppenderWaitingOnTheLease(source);
  });
  ScreenConsole caseScreen;
  SetConsole(&caseScreen);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  SetConsole(&*screen);
  writer.join();
  EXPECT_NE(caseScreen.Text().find("Originaldatei wurde inzwischen geändert - nicht er"),
            std::string::npos)
      << caseScreen.Text();
  EXPECT_TRUE(ReadFileBytes(source) == plain + Marker);
  EXPECT_FALSE(PathExists(PathOf("VK.TMP")));

  const int open_ = open(source.c_str(), O_WRONLY);
  SetConsole(&caseScreen);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  SetConsole(&*screen);
  close(open_);
  EXPECT_NE(caseScreen.Text().find("Datei wird von anderem Programm benutzt."), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(source) == plain + Marker);
}

// A writer that opens the source while its body is being read waits on the
// lease only until the next cycle: the file is given up there, not after
// the whole body.
TEST_F(ReplaceWindowTest, WriterDuringTheBodyEndsItAtTheNextCycle) {
  const std::string plain = Patterned(6 * B), source = PathOf("DATEN.TXT");
  Faults().RefuseLeases(false);
  WriteFileBytes(source, plain);
  std::thread writer;
  Faults().RunBeforeNthCall(FsCall::Read, 2, "DATEN.TXT",
                            [&] { writer = AppenderWaitingOnTheLease(source); });
  ScreenConsole caseScreen;
  SetConsole(&caseScreen);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  SetConsole(&*screen);
  writer.join();
  EXPECT_NE(caseScreen.Text().find("I/O FEHLER AUFGETRETEN."), std::string::npos);
  int writes = 0;
  for (const RecordedCall& call : Faults().Calls())
    writes += call.Kind == FsCall::Write && call.Path == PathOf("VK.TMP");
  EXPECT_LE(writes, 3);  // the header and at most two pieces, of seven writes
  EXPECT_TRUE(ReadFileBytes(source) == plain + Marker);
  EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
}

}  // namespace
