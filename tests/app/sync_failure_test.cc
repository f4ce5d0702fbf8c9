// A sync that fails fails its file before the source is moved, wiped or
// deleted; one after a pattern's files gets a line of its own and makes
// the run one with a failed file. Every sync of a run is failed in turn,
// in every layout, both ways, on file systems known and not known to keep
// their metadata in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/batch_fixture.h"
#include "app/batch_run.h"
#include "app/exit_code.h"
#include "app/program.h"
#include "ops/work_buffers.h"

namespace {

struct Layout {
  const char* what;
  bool wipe, toTarget, keepSources, recursive;
};

const Layout Layouts[] = {
    {"in place", false, false, true, false},
    {"in place, /o", true, false, true, false},
    {"/d", false, true, true, false},
    {"/t /d", false, true, false, false},
    {"/t /o /d", true, true, false, false},
    {"--recursive, in place", false, false, true, true},
    {"--recursive, /t /d", false, true, false, true},
};

const std::string Plain(300, 'p');

// Whether bytes are the complete result of the direction for Plain: the
// plaintext, or a current-format file of its length.
bool IsResult(const std::string& bytes, bool encrypting) {
  if (!encrypting) return bytes == Plain;
  return bytes.size() == 31 + (Plain.size() + 7) / 8 * 8 && bytes.substr(14, 9) == "\x08VELKARIS";
}

const std::vector<std::string> AllNames = {"q/a.txt", "q/unter/b.txt"};

class SyncFailureTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
    PasswordText password{9, {'G', 'e', 'h', 'e', 'i', 'm', 'n', 'i', 's'}};
    key = KeyFromPassword(password);
    settings.StartConfirm = false;
    settings.WriteReport = true;
    // The encrypted sources, made by a clean run of vk itself.
    FreshFiles(true);
    BatchCounts counts;
    ASSERT_EQ(Run({"", false, false, true, true}, RunMode::Encrypt, counts), BatchEnd::Completed);
    ASSERT_EQ(counts.Succeeded, 2);
    for (const std::string& name : AllNames) encrypted_[name] = ReadFileBytes(Path(name));
  }
  void TearDown() override {
    FreeWorkBuffers(buffers);
    BatchTest::TearDown();
  }

  BatchEnd Run(const Layout& layout, RunMode mode, BatchCounts& counts) {
    settings.Mode = mode;
    settings.WipeSource = layout.wipe;
    settings.TargetDirGiven = layout.toTarget;
    settings.TargetDir = layout.toTarget ? "z/" : "";
    settings.KeepSources = layout.keepSources;
    settings.Recursive = layout.recursive;
    BatchContext context{settings, fs, key.get(), &workers, buffers, FixedDate};
    context.Totals = &counts;
    Arguments args({"q/*.txt"});
    return RunBatch(context, args.Line(), {1});
  }

  // The sources of the direction in q and q/unter, and an empty z for the results.
  void FreshFiles(bool encrypting) {
    for (const char* dir : {"q", "z"}) std::filesystem::remove_all(Path(dir));
    std::filesystem::create_directories(Path("q/unter"));
    std::filesystem::create_directories(Path("z"));
    for (const std::string& name : AllNames) WriteFileBytes(Path(name), Source(name, encrypting));
  }

  std::string Source(const std::string& name, bool encrypting) {
    return encrypting ? Plain : encrypted_[name];
  }

  WorkBufferSet buffers;
  KeyHandle key;
  CipherWorkers workers{2};
  std::map<std::string, std::string> encrypted_;
};

// The syncs of a clean run, as (kind, n-th of that kind) to fail them by,
// with whether each is a wiping pass's flush of the source.
struct SyncCall {
  FsCall Kind;
  int Nth;
  bool Wiping;
  std::string Path;
  bool Made = false;  // of the parent of a target directory just made
};

std::vector<SyncCall> SyncsOf(const std::vector<RecordedCall>& calls) {
  std::vector<SyncCall> syncs;
  int files = 0, dirs = 0;
  std::vector<std::string> written;  // sources a wiping pass has written
  bool made = false;
  for (const RecordedCall& call : calls) {
    if (call.Kind == FsCall::Write && call.Path.find("VK.TMP") == std::string::npos)
      written.push_back(call.Path);
    if (call.Kind == FsCall::Sync) {
      const bool wiping = std::find(written.begin(), written.end(), call.Path) != written.end();
      syncs.push_back({FsCall::Sync, ++files, wiping, call.Path});
    }
    if (call.Kind == FsCall::SyncDirectory)
      syncs.push_back({FsCall::SyncDirectory, ++dirs, false, call.Path, made});
    if (call.Kind != FsCall::OpenSubdirectory && call.Kind != FsCall::Stat) made = false;
    if (call.Kind == FsCall::MakeDirectory) made = true;
  }
  return syncs;
}

// No VK.TMP is left in any directory of the run.
bool NoTempLeft() {
  for (const char* dir : {"q", "q/unter", "z", "z/unter"})
    if (PathExists(std::string(dir) + "/VK.TMP")) return false;
  return true;
}

// The file named in the report's one " -> FEHLER" line, or "" when none is.
std::string FailedFile(const std::string& report) {
  const std::size_t at = report.find(" -> FEHLER");
  if (at == std::string::npos) return {};
  const std::size_t begin = report.rfind('\n', at) + 1;
  const std::string line = report.substr(begin, at - begin);
  return line.substr(0, line.find(' '));
}

// A target directory made for a subdirectory's results is synced into its
// parent before VK.TMP is made in it: a source removed after its result
// was synced must not leave the result under a name the disk lacks.
TEST_F(SyncFailureTest, TargetDirectoryMadeIsSyncedIntoItsParentFirst) {
  FreshFiles(false);
  fs.Clear();
  BatchCounts counts;
  ASSERT_EQ(Run({"", false, true, false, true}, RunMode::Decrypt, counts), BatchEnd::Completed);
  const std::vector<RecordedCall>& calls = fs.Calls();
  const std::string made = "z/unter";  // the calls name paths as the run does
  const auto make = std::find_if(calls.begin(), calls.end(), [&](const RecordedCall& call) {
    return call.Kind == FsCall::MakeDirectory && call.Path == made;
  });
  ASSERT_NE(make, calls.end());
  const auto temp = std::find_if(make, calls.end(), [&](const RecordedCall& call) {
    return call.Kind == FsCall::Open && call.Path == made + "/VK.TMP";
  });
  const RecordedCall parentSync{FsCall::SyncDirectory, "z/"};
  EXPECT_NE(std::find(make, temp, parentSync), temp);
}

TEST_F(SyncFailureTest, EverySyncThatFailsStopsItsFileOrIsNamed) {
  for (const Layout& layout : Layouts) {
    const std::vector<std::string> names =
        layout.recursive ? AllNames : std::vector<std::string>{AllNames[0]};
    for (const bool encrypting : {true, false}) {
      for (const bool ordered : {true, false}) {
        SCOPED_TRACE(testing::Message() << layout.what << (encrypting ? ", e" : ", d")
                                        << (ordered ? "" : ", metadata not known in order"));
        const RunMode mode = encrypting ? RunMode::Encrypt : RunMode::Decrypt;
        const auto arrange = [&] {
          FreshFiles(encrypting);
          fs.Clear();
          if (!ordered) {
            fs.FailCallsOnPath(FsCall::OrdersMetadata, "");
            fs.PretendMedium(Medium::Fat);  // the medium not known to keep order
          }
        };
        BatchCounts clean;
        arrange();
        ASSERT_EQ(Run(layout, mode, clean), BatchEnd::Completed);
        const std::vector<SyncCall> syncs = SyncsOf(fs.Calls());
        ASSERT_GE(syncs.size(), 2u);
        for (const SyncCall& sync : syncs) {
          SCOPED_TRACE(testing::Message()
                       << FsCallName(sync.Kind) << " " << sync.Nth << " (" << sync.Path << ")");
          arrange();
          fs.FailNthCall(sync.Kind, sync.Nth);
          ScreenConsole runScreen;
          SetConsole(&runScreen);
          BatchCounts counts;
          const BatchEnd end = Run(layout, mode, counts);
          SetConsole(&*screen);
          ASSERT_EQ(end, BatchEnd::Completed) << runScreen.Text();
          EXPECT_EQ(CompletedRunEnd(counts.Processed, counts.Succeeded,
                                    counts.LeftOut + counts.NotSynced),
                    RunEnd::SomeFailed);
          EXPECT_TRUE(NoTempLeft());
          const std::string report = Report(), text = runScreen.Text(), failed = FailedFile(report);
          if (sync.Made) {
            // The directory made for the results below is left out, its sources as they were.
            EXPECT_NE(text.find("' nicht gesichert (Datenträgerfehler): übergangen."),
                      std::string::npos)
                << text;
            EXPECT_EQ(ReadFileBytes(Path(AllNames[1])), Source(AllNames[1], encrypting));
            EXPECT_TRUE(IsResult(ReadFileBytes(Path("z/a.txt")), encrypting));
            EXPECT_EQ(counts.LeftOut, 1);
            EXPECT_TRUE(failed.empty()) << report;
            continue;
          }
          for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string final = layout.toTarget ? "z/" + name.substr(2) : name;
            const bool kept = ReadFileBytes(Path(name)) == Source(name, encrypting);
            const bool done = IsResult(ReadFileBytes(Path(final)), encrypting);
            if (name != failed) {
              EXPECT_TRUE(done);
            } else if (sync.Wiping) {
              // A wiping pass is past the point of keeping the source.
              EXPECT_NE(text.find("nicht überschreiben."), std::string::npos) << text;
              EXPECT_TRUE(done);
            } else {
              // The sync named, and nothing of the source removed: it
              // stands under its name, unless in place without an exchange
              // the result had replaced it already.
              EXPECT_NE(report.find("auf die Platte sichern: Datentr\x84gerfehler)"),
                        std::string::npos)
                  << report;
              EXPECT_TRUE(kept || (!layout.toTarget && !ordered && done));
            }
          }
          if (!failed.empty()) {
            EXPECT_EQ(counts.Processed - counts.Succeeded, 1);
            EXPECT_EQ(counts.NotSynced, 0);
            continue;
          }
          // After the pattern's files: every file done, the directory named.
          EXPECT_EQ(counts.NotSynced, 1);
          EXPECT_NE(text.find("' nicht auf die Platte gesichert: Datenträgerfehler.\n"),
                    std::string::npos)
              << text;
          EXPECT_NE(report.find("SYNC FEHLER: "), std::string::npos) << report;
          EXPECT_LT(report.find(" -> erfolgreich"), report.find("SYNC FEHLER: ")) << report;
        }
      }
    }
  }
}

}  // namespace
