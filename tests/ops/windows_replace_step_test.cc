// Encrypting and decrypting through the Windows file system, under wine as
// on Windows: in place (no exchange there: the check-then-replace path),
// with a wipe, into a target directory, with a second program at the
// source, a full volume, and the process ended at every file call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cipher/cipher_workers.h"
#include "cipher/key_setup.h"
#include "fs/directory.h"
#include "fs/windows_path.h"
#include "ops/crypt_file.h"
#include "support/fault_file_system.h"
#include "support/windows_scratch.h"

namespace {

// Shows nothing and answers false to both stop questions, so a run ends by its own result and not
// by a break. Its one active part is atBody, which lets a test act in the middle of EncryptFile or
// DecryptFile.
class QuietProgress final : public CryptProgress {
 public:
  void BodyStarts(uint32_t) override {
    // An empty std::function throws when called, and most tests leave atBody unset.
    if (atBody) atBody();
  }
  void BodyAdvanced(int64_t) override {}
  void BodyComplete() override {}
  bool BreakRequested() override { return false; }
  void WipeStarts() override {}
  void WipePassStarts(int, uint64_t) override {}
  void WipeAdvanced(int64_t) override {}
  void WipePassEnds(int, bool) override {}
  bool WipeShouldStop() override { return false; }
  std::function<void()> atBody;
};

// Starts from a fixed value, so equal counts give equal bytes and a test can call it again for the
// expected contents instead of keeping a copy. The unsigned arithmetic wraps at 32 bits by
// definition.
std::string Patterned(std::size_t count) {
  std::string bytes(count, '\0');
  uint32_t x = 0x9E3779B9u;
  for (char& byte : bytes) {
    x = x * 1103515245u + 12345u;
    // The cast keeps bits 23 to 30. The low bits of such a generator repeat after short periods:
    // the lowest one merely alternates.
    byte = static_cast<char>(x >> 23);
  }
  return bytes;
}

// A gtest filter that picks the test below when this program is started again as the second one.
// It has to match that test's suite name.
constexpr char Second[] = "WindowsReplaceSecondProgram.*";

// In an ordinary run of all tests ActAsSecondProgram returns, and the test counts as skipped.
TEST(WindowsReplaceSecondProgram, Acts) {
  ActAsSecondProgram();
  GTEST_SKIP() << "run as the second program of a test";
}

// Works on real files in a scratch directory, through a FaultFileSystem laid over the system's
// own. Members are destroyed in reverse order, so dir_ goes first, while fs_ and scratch_ still
// exist.
class WindowsReplaceStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(key_, nullptr);
    ASSERT_TRUE(AllocateWorkBuffers(buffers_, 2));
    ASSERT_EQ(dir_.Open(fs_, CurrentDirectory, scratch_.Utf8()), FsError::None);
  }
  void TearDown() override { FreeWorkBuffers(buffers_); }

  // Without an output handle the result goes into the source's own directory, which is the
  // in-place case. TargetDirGiven is set anew on each call, while other changes a test makes to
  // settings_ last for its later runs.
  CryptOutcome Run(bool encrypt, const std::string& name, DirHandle output = NoHandle) {
    // Has to come before the next line, which replaces NoHandle: afterwards the comparison would
    // be true for in-place runs too.
    settings_.TargetDirGiven = output != NoHandle;
    if (output == NoHandle) output = dir_.Handle();
    const CryptContext context{fs_, *key_, workers_, buffers_, settings_};
    // The order of metadata is asked of the directory that receives the result, the medium of the
    // one that holds the source.
    const FilePlace place{dir_.Handle(), output, name, fs_.OrdersMetadata(output),
                          fs_.MediumOf(dir_.Handle())};
    return encrypt ? EncryptFile(context, place, progress_)
                   : DecryptFile(context, place, progress_);
  }
  std::wstring Path(const std::string& name) { return scratch_.PathOf(name); }
  std::vector<std::string> Names() { return NamesIn(scratch_.Long()); }

  WindowsScratch scratch_;
  FaultFileSystem fs_{SystemFileSystem()};
  KeyHandle key_ = KeySetup(reinterpret_cast<const uint8_t*>("Geheimnis"));
  CipherWorkers workers_{1};
  WorkBufferSet buffers_;
  CryptSettings settings_;
  QuietProgress progress_;
  Directory dir_;
};

TEST_F(WindowsReplaceStep, InPlaceBothWaysForEachSizeAndFormat) {
  for (const bool old : {false, true}) {
    // Nothing, a single byte, exactly one work buffer of 65024 bytes, and 3 MiB: 3145728 bytes are
    // 48 full buffers and 24576 bytes more, so the fixture's two buffers have to be used again and
    // again.
    for (const std::size_t size : {0u, 1u, 65024u, 3u << 20}) {
      SCOPED_TRACE(std::to_string(size) + (old ? " old format" : ""));
      settings_.OldFormat = old;
      const std::string plain = Patterned(size);
      WriteWholeFile(Path("BRIEF.TXT"), plain);
      ASSERT_EQ(Run(true, "BRIEF.TXT").Step, CryptStep::Done);
      const std::string cipher = ReadWholeFile(Path("BRIEF.TXT"));
      // Holds for the empty file as well, because the header alone takes up space.
      EXPECT_GT(cipher.size(), plain.size());
      EXPECT_EQ(Names(), std::vector<std::string>{"BRIEF.TXT"});  // no VK.TMP, nothing parked
      ASSERT_EQ(Run(false, "BRIEF.TXT").Step, CryptStep::Done);
      // Comparing inside the argument makes a failure print true or false instead of megabytes of
      // contents.
      EXPECT_EQ(ReadWholeFile(Path("BRIEF.TXT")) == plain, true);
      EXPECT_EQ(Names(), std::vector<std::string>{"BRIEF.TXT"});
    }
  }
}

// As on FAT32 or exFAT: no order of metadata kept, so the directory and
// the result are flushed after the rename, and VK.TMP's attributes set.
TEST_F(WindowsReplaceStep, InPlaceAsOnAVolumeWithoutOrderedMetadata) {
  // Run asks fs_ for the medium and the order of metadata on each call, so answers arranged here,
  // after SetUp opened dir_, reach both runs.
  fs_.PretendMedium(Medium::Fat);
  fs_.FailCallsOnPath(FsCall::OrdersMetadata, "");
  const std::string plain = Patterned(70000);
  WriteWholeFile(Path("brief.txt"), plain);
  ASSERT_EQ(Run(true, "brief.txt").Step, CryptStep::Done);
  // Compares the whole attribute value, so an extra attribute left over from VK.TMP fails the test
  // too.
  EXPECT_EQ(AttributesOf(Path("brief.txt")), ArchiveAttribute);
  ASSERT_EQ(Run(false, "brief.txt").Step, CryptStep::Done);
  EXPECT_TRUE(ReadWholeFile(Path("brief.txt")) == plain);
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
}

TEST_F(WindowsReplaceStep, InPlaceWithAWipe) {
  // Stays in settings_ for both runs, so decrypting happens under the same wipe settings as
  // encrypting.
  settings_.Wipe = {true, false, 2};
  const std::string plain = Patterned(100000);
  WriteWholeFile(Path("brief.txt"), plain);
  ASSERT_EQ(Run(true, "brief.txt").Step, CryptStep::Done);
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
  ASSERT_EQ(Run(false, "brief.txt").Step, CryptStep::Done);
  EXPECT_TRUE(ReadWholeFile(Path("brief.txt")) == plain);
}

TEST_F(WindowsReplaceStep, IntoATargetDirectoryKeptOrMoved) {
  std::filesystem::create_directory(Path("SICHER"));
  Directory target;
  ASSERT_EQ(target.Open(fs_, dir_.Handle(), "SICHER"), FsError::None);
  WriteWholeFile(Path("a.txt"), "erster");
  WriteWholeFile(Path("b.txt"), "zweiter");
  ASSERT_EQ(Run(true, "a.txt", target.Handle()).Step, CryptStep::Done);
  // Relies on the default settings keeping the source; the /t case below has to switch that off.
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "erster");
  settings_.KeepSources = false;  // /t
  ASSERT_EQ(Run(true, "b.txt", target.Handle()).Step, CryptStep::Done);
  EXPECT_EQ(Names(), (std::vector<std::string>{"SICHER", "a.txt"}));
  EXPECT_EQ(NamesIn(Path("SICHER")), (std::vector<std::string>{"a.txt", "b.txt"}));
  // a.txt still stands in the source directory and its result in SICHER from the first run, so the
  // name is taken and the run is refused.
  EXPECT_EQ(Run(true, "a.txt", target.Handle()).Step, CryptStep::TargetExists);
}

TEST_F(WindowsReplaceStep, ASourceAnotherProgramWritesIsInUseAndUntouched) {
  WriteWholeFile(Path("brief.txt"), "Inhalt");
  FileHolder holder(Second, Path("brief.txt"));
  // Without this check a second program that failed to start would show up as a wrong step from
  // Run.
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(Run(true, "brief.txt").Step, CryptStep::InUse);
  EXPECT_EQ(ReadWholeFile(Path("brief.txt")), "Inhalt");
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
}

TEST_F(WindowsReplaceStep, AProgramOpeningTheSourceWhileVkWorksIsRefused) {
  const std::string plain = Patterned(70000);
  WriteWholeFile(Path("brief.txt"), plain);
  // Stays 0 if the hook does not run, so the comparison below also proves that the attempt was
  // made.
  unsigned long opened = 0;
  progress_.atBody = [&] { opened = OpenForWritingElsewhere(Second, Path("brief.txt")); };
  ASSERT_EQ(Run(true, "brief.txt").Step, CryptStep::Done);
  EXPECT_EQ(opened, SharingViolationCode);
  // Ends the interference before decrypting; otherwise the second program would be started again
  // during that run.
  progress_.atBody = nullptr;
  ASSERT_EQ(Run(false, "brief.txt").Step, CryptStep::Done);
  EXPECT_TRUE(ReadWholeFile(Path("brief.txt")) == plain);
}

// A second name would keep the plaintext: refused in place.
TEST_F(WindowsReplaceStep, AFileWithASecondNameIsNotEncryptedInPlace) {
  WriteWholeFile(Path("brief.txt"), "Inhalt");
  std::filesystem::create_hard_link(Path("brief.txt"), Path("kopie.txt"));
  EXPECT_EQ(Run(true, "brief.txt").Step, CryptStep::HardLinks);
  EXPECT_EQ(ReadWholeFile(Path("brief.txt")), "Inhalt");
  EXPECT_EQ(Names(), (std::vector<std::string>{"brief.txt", "kopie.txt"}));
}

TEST_F(WindowsReplaceStep, AFullVolumeLeavesTheSource) {
  WriteWholeFile(Path("brief.txt"), Patterned(200000));
  // The first write to VK.TMP goes through, so a partly written file exists when the volume is
  // full, and the list of names below shows that it was removed.
  fs_.FailNthCall(FsCall::Write, 2, "VK.TMP", FsError::NoSpace);
  EXPECT_EQ(Run(true, "brief.txt").Step, CryptStep::DiskFull);
  EXPECT_TRUE(ReadWholeFile(Path("brief.txt")) == Patterned(200000));
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
}

// The process ended at the k-th call of the file system (as a kill ends
// it: no handle closed but by the system): the child's part.
constexpr char CrashAt[] = "VK_TEST_CRASH_AT";
constexpr char CrashDir[] = "VK_TEST_CRASH_DIR";

// Does the encryption that the parent test wants cut off. Its orders come through the environment;
// without them, as in an ordinary run, it skips.
TEST(WindowsReplaceCrash, ChildEndsAtItsCall) {
  const std::string at = EnvironmentValue(CrashAt), dir = EnvironmentValue(CrashDir);
  if (at.empty() || dir.empty()) GTEST_SKIP() << "the child of WindowsReplaceStep.EndedAtEveryCall";
  FaultFileSystem fs(SystemFileSystem());
  // Arranged before the directory is opened, so the calls for that count too. The process ends
  // before call number at is made: with 5, four calls have been carried out. Code 77 tells the
  // parent so.
  fs.RunBeforeNthCall(FsCall::Any, std::stoi(at), "", [] { EndAbruptly(77); });
  // Must be the fixture's password, because the parent decrypts what this process leaves with
  // key_.
  KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Geheimnis"));
  CipherWorkers workers(1);
  WorkBufferSet buffers;
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 2));
  CryptSettings settings;
  settings.Wipe.Enabled = !EnvironmentValue("VK_TEST_CRASH_WIPE").empty();
  Directory directory;
  ASSERT_EQ(directory.Open(fs, CurrentDirectory, dir), FsError::None);
  const CryptContext context{fs, *key, workers, buffers, settings};
  const FilePlace place{directory.Handle(), directory.Handle(), "BRIEF.TXT",
                        fs.OrdersMetadata(directory.Handle()), fs.MediumOf(directory.Handle())};
  QuietProgress progress;
  const CryptOutcome outcome = EncryptFile(context, place, progress);
  // Ends here without going back to gtest, so the exit code is the encryption's own: 0 when done,
  // otherwise 10 plus the step, which the parent prints.
  EndThisProcess(outcome.Step == CryptStep::Done ? 0 : 10 + static_cast<int>(outcome.Step));
}

// What stands after each end: the source as it was, or the complete
// result (which decrypts to it) under its name or as VK.TMP.
TEST_F(WindowsReplaceStep, EndedAtEveryCallTheSourceOrTheCompleteResultStands) {
  const std::string plain = Patterned(70000);
  for (const bool wipe : {false, true}) {
    // Starting at 77 lets the loop begin. It goes on until a child outlives its number and returns
    // 0; the limit of 400 stops a search that would not end.
    unsigned long code = 77;
    int at = 1;
    for (; code == 77 && at < 400; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + (wipe ? " with a wipe" : ""));
      WriteWholeFile(Path("BRIEF.TXT"), plain);
      std::vector<std::pair<std::string, std::string>> environment = {{CrashAt, std::to_string(at)},
                                                                      {CrashDir, scratch_.Utf8()}};
      if (wipe) environment.push_back({"VK_TEST_CRASH_WIPE", "1"});
      code = ExitCodeOf(StartThisProgram("WindowsReplaceCrash.*", environment));
      ASSERT_TRUE(code == 77 || code == 0) << code;
      const std::string named = ReadWholeFile(Path("BRIEF.TXT"));
      const std::string temp = ReadWholeFile(Path("VK.TMP"));
      // The source still stands, so whatever VK.TMP holds may be incomplete and is dropped.
      // Removing a file that is absent is no error here.
      if (named == plain) {
        std::filesystem::remove(Path("VK.TMP"));
      } else {
        // The complete result: where it is not under its name, it is VK.TMP.
        if (named == "<none>") {
          // Throws if VK.TMP is missing as well, so losing both files fails the test.
          std::filesystem::rename(Path("VK.TMP"), Path("BRIEF.TXT"));
        }
        // Uses this process's fs_, which has no fault arranged, and settings_ without the wipe,
        // which was asked of the child alone.
        ASSERT_EQ(Run(false, "BRIEF.TXT").Step, CryptStep::Done);
        ASSERT_TRUE(ReadWholeFile(Path("BRIEF.TXT")) == plain);
      }
      EXPECT_EQ(ReadWholeFile(Path("VK.OLD")), "<none>");  // nothing parked is left
      // Keeps a leftover from failing the following rounds too.
      std::filesystem::remove(Path("VK.OLD"));
    }
    EXPECT_EQ(code, 0u);
    // The last step of the loop still adds one: with 30 calls, child 31 returns 0 and at ends as
    // 32. More than 20 therefore means at least 19 calls were each cut off.
    EXPECT_GT(at, 20);
  }
}

// A UNC path: wine serves \\server\share from its prefix's
// dosdevices/unc/server/share, which the test makes through drive Z:.
TEST_F(WindowsReplaceStep, InPlaceOnAUncPath) {
  const std::string prefix = EnvironmentValue("WINEPREFIX");
  if (prefix.empty()) GTEST_SKIP() << "needs wine's prefix for a share of its own";
  // The process id keeps runs side by side apart; the share itself must be new, as asserted below.
  const std::string server = "vk-test-" + std::to_string(ThisProcessId());
  std::string served = std::string("Z:") + prefix + "/dosdevices/unc";
  for (char& c : served) c = c == '/' ? '\\' : c;
  std::wstring share;
  ASSERT_EQ(WideOf(served, share), FsError::None);
  // An existing directory is no error, so the result is not checked.
  std::filesystem::create_directory(share);  // the prefix's, kept
  share += L"\\" + std::wstring(server.begin(), server.end());
  std::filesystem::create_directory(share);
  share += L"\\share";
  ASSERT_TRUE(std::filesystem::create_directory(share));
  const std::string plain = Patterned(5000);
  WriteWholeFile(share + L"\\Brief.txt", plain);
  Directory unc;
  // Opened by its UNC name, while the test reads and writes the same files through drive Z:.
  ASSERT_EQ(unc.Open(fs_, CurrentDirectory, "\\\\" + server + "\\share"), FsError::None);
  EXPECT_EQ(fs_.MediumOf(unc.Handle()), Medium::Network);
  // Run takes its directories from dir_, so both runs now work on the share.
  dir_ = std::move(unc);
  EXPECT_EQ(Run(true, "Brief.txt").Step, CryptStep::Done);
  EXPECT_EQ(NamesIn(share), std::vector<std::string>{"Brief.txt"});
  EXPECT_EQ(Run(false, "Brief.txt").Step, CryptStep::Done);
  EXPECT_TRUE(ReadWholeFile(share + L"\\Brief.txt") == plain);
  // Closed first, since an open handle can keep Windows from removing the directory.
  ASSERT_EQ(dir_.Close(), FsError::None);
  std::error_code ignored;  // what is left goes with the prefix
  std::filesystem::remove(share + L"\\Brief.txt", ignored);
  std::filesystem::remove(share, ignored);
  // Cuts off the six characters of \share, which leaves the server's directory.
  std::filesystem::remove(share.substr(0, share.size() - 6), ignored);
}

}  // namespace
