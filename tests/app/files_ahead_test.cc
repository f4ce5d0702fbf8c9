// Files in flight: a folder's run with files worked on ahead of their
// turns shows and reports exactly what the run one file after another
// does, in every outcome, at a break, and where the medium refuses
// unnamed files; and what it leaves on the disk is the same.
#include "app/files_ahead.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "app/batch_fixture.h"
#include "app/batch_run.h"
#include "app/program.h"
#include "ops/work_buffers.h"
#include "platform/process.h"

namespace {

// What a run shows, reports and leaves in the folder.
struct Seen {
  std::string Screen;
  std::string Report;
  std::map<std::string, std::string> Plain;  // of every file, the decrypted one of e's results
  std::vector<RecordedCall> Calls;
};

class FilesAheadTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_TRUE(AllocateWorkBuffers(buffers, CycleBuffers));
    key = KeyOf("Geheimnis");
    settings.StartConfirm = false;
    settings.WriteReport = true;
    settings.NoScroll = false;  // /l: every file's line stays as it was left
  }
  void TearDown() override {
    FreeWorkBuffers(buffers);
    BatchTest::TearDown();
  }

  // The folder "ordner": small files, an empty one, one too large to go
  // ahead, two names of one file (refused in place), one encrypted (e
  // refuses it) and one cut short (d refuses it).
  void WriteFolder() {
    std::filesystem::remove_all(Path("ordner"));
    std::filesystem::create_directory(Path("ordner"));
    for (int i = 0; i < 12; ++i)
      WriteFileBytes(Path("ordner/f" + std::to_string(10 + i) + ".txt"),
                     std::string(100 + 997 * i, static_cast<char>('a' + i)));
    WriteFileBytes(Path("ordner/leer.txt"), "");
    WriteFileBytes(Path("ordner/gross.bin"), std::string((3 << 19) + 5, 'g'));
    WriteFileBytes(Path("ordner/link1.txt"), "zwei Namen");
    ASSERT_EQ(link(Path("ordner/link1.txt").c_str(), Path("ordner/link2.txt").c_str()), 0);
    WriteFileBytes(Path("ordner/schon.dat"), HeaderBytes(0x0507) + "body");
    WriteFileBytes(Path("ordner/kurz.dat"), HeaderBytes(0x0507).substr(0, 20));
  }

  // The folder "ordner" with files of several buffers and odd tails, and
  // a small one.
  void WriteLargeFiles() {
    std::filesystem::remove_all(Path("ordner"));
    std::filesystem::create_directory(Path("ordner"));
    for (int i = 0; i < 7; ++i)
      WriteFileBytes(
          Path("ordner/b" + std::to_string(i) + ".bin"),
          std::string(BufferSize * (8 + i % 3) + 1 + 1001 * i, static_cast<char>('A' + i)));
    WriteFileBytes(Path("ordner/klein.txt"), "klein");
  }

  static KeyHandle KeyOf(std::string_view text) {
    PasswordText password{};
    password.Length = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), password.Chars);
    return KeyFromPassword(password);
  }

  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Path("ordner")))
      files[entry.path().filename()] = ReadFileBytes(entry.path());
    return files;
  }
  void PutBack(const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all(Path("ordner"));
    std::filesystem::create_directory(Path("ordner"));
    for (const auto& [name, bytes] : files) {
      if (name == "link2.txt") continue;
      WriteFileBytes(Path("ordner/" + name), bytes);
    }
    // The two names of one file stay one file while it is not encrypted.
    if (files.count("link2.txt") != 0 && files.at("link2.txt") == files.at("link1.txt")) {
      EXPECT_EQ(link(Path("ordner/link1.txt").c_str(), Path("ordner/link2.txt").c_str()), 0);
    } else if (files.count("link2.txt") != 0) {
      WriteFileBytes(Path("ordner/link2.txt"), files.at("link2.txt"));
    }
  }

  // One run of mode over the folder as it is, with fault set up on fs.
  Seen RunOnce(RunMode mode, FilesInFlight ahead, const std::function<void()>& fault = {}) {
    settings.Mode = mode;
    settings.Ahead = ahead;
    fs.Clear();
    if (fault) fault();
    ScreenConsole runScreen;
    SetConsole(&runScreen);
    Arguments args({"ordner/*"});
    const BatchContext context{settings, fs,        key.get(), runWorkers,
                               buffers,  FixedDate, nullptr,   nullptr};
    (void)RunBatch(context, args.Line(), {1});
    SetConsole(&*screen);
    BreakFlag = 0;
    return {runScreen.Text(), Report(), Folder(), fs.Calls()};
  }

  static int CallsOf(const Seen& seen, FsCall kind) {
    return static_cast<int>(std::count_if(seen.Calls.begin(), seen.Calls.end(),
                                          [&](const RecordedCall& c) { return c.Kind == kind; }));
  }

  // The same run one file after another and with files in flight: the
  // same screen, report and files (the results compared decrypted).
  void ExpectSameRuns(RunMode mode, const std::map<std::string, std::string>& start,
                      const std::function<void()>& fault = {},
                      FilesInFlight inFlight = FilesInFlight::Always) {
    PutBack(start);
    const Seen serial = RunOnce(mode, FilesInFlight::Off, fault);
    PutBack(start);
    const Seen ahead = RunOnce(mode, inFlight, fault);
    fs.RefuseLeases(false);
    EXPECT_EQ(ahead.Screen, serial.Screen);
    EXPECT_EQ(ahead.Report, serial.Report);
    EXPECT_EQ(CallsOf(serial, FsCall::OpenUnnamed), 0);
    // The results compared decrypted: the two runs' chaining blocks differ.
    EXPECT_EQ(mode == RunMode::Encrypt ? Decrypted(ahead.Plain) : ahead.Plain,
              mode == RunMode::Encrypt ? Decrypted(serial.Plain) : serial.Plain);
    lastAhead = ahead;
  }

  std::map<std::string, std::string> Decrypted(const std::map<std::string, std::string>& files) {
    PutBack(files);
    (void)RunOnce(RunMode::Decrypt, FilesInFlight::Off);
    return Folder();
  }

  WorkBufferSet buffers;
  KeyHandle key;
  CipherWorkers workers{2};
  CipherWorkers* runWorkers = &workers;
  Seen lastAhead;
};

TEST_F(FilesAheadTest, FolderShowsAndReportsAsOneFileAfterAnother) {
  WriteFolder();
  const std::map<std::string, std::string> plain = Folder();
  ExpectSameRuns(RunMode::Encrypt, plain);
  // The files that succeed went ahead and were named at their turns.
  EXPECT_GE(CallsOf(lastAhead, FsCall::LinkUnnamed), 13);
  PutBack(plain);
  (void)RunOnce(RunMode::Encrypt, FilesInFlight::Off);
  ExpectSameRuns(RunMode::Decrypt, Folder());
  EXPECT_GE(CallsOf(lastAhead, FsCall::LinkUnnamed), 13);
}

// Where the medium makes no unnamed file, or VK.TMP's name is taken at a
// file's turn, or a source changes after its work ahead, the file is
// worked on again at its turn, as the run one file after another would.
TEST_F(FilesAheadTest, FilesThatCannotGoAheadRunAtTheirTurns) {
  WriteFolder();
  const std::map<std::string, std::string> plain = Folder();
  // Encrypted, and one file more under another password.
  (void)RunOnce(RunMode::Encrypt, FilesInFlight::Off);
  std::map<std::string, std::string> encrypted = Folder();
  PutBack({{"fremd.dat", "unter einem anderen Passwort"}});
  KeyHandle own = std::exchange(key, KeyOf("Anderes"));
  (void)RunOnce(RunMode::Encrypt, FilesInFlight::Off);
  encrypted["fremd.dat"] = Folder().at("fremd.dat");
  key = std::move(own);
  struct Case {
    const char* what;
    RunMode mode;
    std::function<void()> fault;
  };
  const Case cases[] = {
      {"no unnamed files", RunMode::Encrypt,
       [&] { fs.FailCallsOnPath(FsCall::OpenUnnamed, "", FsError::NotSupported); }},
      {"a link refused", RunMode::Encrypt,
       [&] { fs.FailNthCall(FsCall::LinkUnnamed, 2, "", FsError::NotPermitted); }},
      // The file under another password fails ahead; VK.TMP must stay the user's.
      {"a VK.TMP left over", RunMode::Decrypt,
       [&] { WriteFileBytes(Path("ordner/VK.TMP"), "fremd"); }},
      {"a source written after its work ahead", RunMode::Encrypt,
       [&] {
         fs.RefuseLeases(true);  // the writer is this process: it would wait on its own lease
         fs.RunBeforeNthCall(FsCall::Rename, 1, "", [&] {
           // Once the later files are ahead, the last small one changes.
           const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
           while (settings.Ahead != FilesInFlight::Off &&
                  std::chrono::steady_clock::now() < until) {
             const std::vector<RecordedCall> calls = fs.Calls();
             if (std::count_if(calls.begin(), calls.end(), [](const RecordedCall& c) {
                   return c.Kind == FsCall::Sync && c.Path.find("(unnamed)") != std::string::npos;
                 }) >= 13)
               break;
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }
           WriteFileBytes(Path("ordner/f21.txt"), "neuer Inhalt");
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameRuns(c.mode, c.mode == RunMode::Encrypt ? plain : encrypted, c.fault);
  }
}

// A program that opens a file ahead to write breaks its lease: the file
// ahead is dropped then, long before its turn, so that the program waits
// no longer than a poll; the file runs at its turn as one file after
// another would run it.
TEST_F(FilesAheadTest, BrokenLeaseLetsTheFileGoBeforeItsTurn) {
  WriteFolder();
  bool letGo = false;
  ExpectSameRuns(RunMode::Encrypt, Folder(), [&] {
    fs.RunBeforeNthCall(FsCall::Rename, 1, "", [&] {
      if (settings.Ahead == FilesInFlight::Off) return;
      const auto seen = [&](FsCall kind, std::string_view path, int least) {
        const std::vector<RecordedCall> calls = fs.Calls();
        return std::count_if(calls.begin(), calls.end(), [&](const RecordedCall& c) {
                 return c.Kind == kind && c.Path.find(path) != std::string::npos;
               }) >= least;
      };
      const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
      };
      // Once the later files are ahead, the last small one's lease breaks.
      ASSERT_TRUE(until([&] { return seen(FsCall::Sync, "(unnamed)", 13); }));
      fs.FailNthCall(FsCall::LeaseNow, 1, "ordner/f21.txt");
      letGo = until([&] { return seen(FsCall::Close, "ordner/f21.txt", 1); });
    });
  });
  EXPECT_TRUE(letGo);
}

// A full disk at a file's turn while the files after it hold room in
// their unnamed files: those are dropped and the file is done again, in
// the room the run one file after another would have had; the files left
// then go one after another. Without files ahead the same full disk is
// the file's own and fails it.
TEST_F(FilesAheadTest, FullDiskAtATurnDropsTheFilesAhead) {
  WriteFolder();
  const std::map<std::string, std::string> plain = Folder();
  PutBack(plain);
  const Seen serial = RunOnce(RunMode::Encrypt, FilesInFlight::Off);
  const auto full = [&] {
    // The first file's first write, once a file after it is begun.
    fs.RunBeforeNthCall(FsCall::Write, 1, "ordner/VK.TMP", [&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (settings.Ahead != FilesInFlight::Off && std::chrono::steady_clock::now() < until &&
             CallsOf({{}, {}, {}, fs.Calls()}, FsCall::OpenUnnamed) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    fs.FailNthCall(FsCall::Write, 1, "ordner/VK.TMP", FsError::NoSpace);
  };
  PutBack(plain);
  const Seen ahead = RunOnce(RunMode::Encrypt, FilesInFlight::Always, full);
  EXPECT_EQ(ahead.Screen, serial.Screen);
  EXPECT_EQ(ahead.Report, serial.Report);
  EXPECT_EQ(Decrypted(ahead.Plain), Decrypted(serial.Plain));
  EXPECT_EQ(ahead.Plain.count("VK.TMP"), 0u);
  PutBack(plain);
  const Seen alone = RunOnce(RunMode::Encrypt, FilesInFlight::Off, full);
  EXPECT_NE(alone.Screen.find("Datenträger voll"), std::string::npos);
}

// A break while files are ahead: the file whose turn it is finishes, the
// files begun ahead are dropped with their unnamed files, their sources
// untouched, and the screen and the report say which were done.
TEST_F(FilesAheadTest, BreakDropsTheFilesAhead) {
  WriteFolder();
  const std::map<std::string, std::string> plain = Folder();
  for (const int nth : {1, 3}) {
    SCOPED_TRACE(nth);
    // The break once a file after the turn's is begun: a slow machine (a
    // sanitizer's build) may reach the rename before any file goes ahead.
    ExpectSameRuns(RunMode::Encrypt, plain, [&] {
      fs.RunBeforeNthCall(FsCall::Rename, nth, "", [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (settings.Ahead != FilesInFlight::Off && std::chrono::steady_clock::now() < until &&
               CallsOf({{}, {}, {}, fs.Calls()}, FsCall::OpenUnnamed) == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        BreakFlag = 1;
      });
    });
    EXPECT_NE(lastAhead.Screen.find("BENUTZERABBRUCH."), std::string::npos);
    EXPECT_GT(CallsOf(lastAhead, FsCall::OpenUnnamed), CallsOf(lastAhead, FsCall::LinkUnnamed));
    // Nothing but the sources and the results: no VK.TMP, no other name.
    EXPECT_EQ(lastAhead.Plain.count("VK.TMP"), 0u);
  }
}

// On one and on two processors the chains of the files to encrypt meet
// (one thread ciphers several files' pieces, on one processor the pieces
// of the file whose turn it is among them), on a disk and in memory: the
// same screen, report and results, a break as well.
TEST_F(FilesAheadTest, InterleavedChainsOnFewProcessors) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &saved)) cpus.push_back(c);
  WriteLargeFiles();
  const std::map<std::string, std::string> plain = Folder();
  CipherWorkers none(0);
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    for (const bool memory : {false, true}) {
      if (n > cpus.size()) continue;
      SCOPED_TRACE(testing::Message() << n << " processors, in memory " << memory);
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t c = 0; c < n; ++c) CPU_SET(cpus[c], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      runWorkers = n == 1 ? &none : &workers;
      fs.SeemInMemory(memory);
      const FilesInFlight inFlight = memory ? FilesInFlight::ByMedium : FilesInFlight::Always;
      ExpectSameRuns(RunMode::Encrypt, plain, {}, inFlight);
      EXPECT_GE(CallsOf(lastAhead, FsCall::LinkUnnamed), 6);
      ExpectSameRuns(
          RunMode::Encrypt, plain,
          [&] { fs.RunBeforeNthCall(FsCall::Rename, 2, "", [] { BreakFlag = 1; }); }, inFlight);
      EXPECT_NE(lastAhead.Screen.find("BENUTZERABBRUCH."), std::string::npos);
      EXPECT_EQ(lastAhead.Plain.count("VK.TMP"), 0u);
    }
  }
  runWorkers = &workers;
  fs.SeemInMemory(false);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// In memory on three processors or more, files of several buffers to
// decrypt go ahead: their copies into and out of memory run side by side.
TEST_F(FilesAheadTest, LargeFilesDecryptAheadInMemory) {
  if (UsableProcessors() < 3) GTEST_SKIP() << "needs three processors";
  WriteLargeFiles();
  (void)RunOnce(RunMode::Encrypt, FilesInFlight::Off);
  const std::map<std::string, std::string> encrypted = Folder();
  fs.SeemInMemory(true);
  ExpectSameRuns(RunMode::Decrypt, encrypted, {}, FilesInFlight::ByMedium);
  EXPECT_GE(CallsOf(lastAhead, FsCall::LinkUnnamed), 6);
  ExpectSameRuns(
      RunMode::Decrypt, encrypted,
      [&] { fs.RunBeforeNthCall(FsCall::Rename, 2, "", [] { BreakFlag = 1; }); },
      FilesInFlight::ByMedium);
  EXPECT_NE(lastAhead.Screen.find("BENUTZERABBRUCH."), std::string::npos);
  EXPECT_GT(CallsOf(lastAhead, FsCall::OpenUnnamed), CallsOf(lastAhead, FsCall::LinkUnnamed));
  EXPECT_EQ(lastAhead.Plain.count("VK.TMP"), 0u);
  fs.SeemInMemory(false);
}

}  // namespace
