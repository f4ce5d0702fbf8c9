// The checks of a replaced source as each kind of file system counts:
// leases only where they tell of every open, a reader's break of the write
// lease answered by letting it go, the hidden name NFS and FUSE keep a
// replaced open file under, a rename that moves fusefat's modification
// time, and no wipe where a write through the handle misses the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ops/crypt_disk_fixture.h"
#include "platform/console.h"

namespace {

class MediumChecksTest : public DiskCryptTest {
 protected:
  // Encrypts DATEN.TXT holding plain on a file system of kind medium with
  // what arrange sets up; the file's result and its screen.
  FileResult Run(Medium medium, const std::string& plain, const std::function<void()>& arrange,
                 std::string& text) {
    WriteFileBytes(source, plain);
    Faults().Clear();
    Faults().PretendMedium(medium);
    if (arrange) arrange();
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    const FileResult result = EncryptLine("DATEN.TXT", Dir(), "");
    SetConsole(&*screen);
    text = caseScreen.Text();
    return result;
  }

  bool IsResult(const std::string& path, const std::string& plain) const {
    std::string decrypted;
    return ModelDecrypt(ReadFileBytes(path), decrypted) && decrypted == plain;
  }

  const std::string source = PathOf("DATEN.TXT");
};

// The rename that replaces the source is the second: the exchange before
// it is refused, as FUSE and NFS do.
void PlainRenameBefore(const std::function<void()>& act) {
  Faults().RefuseRenames(RenameHow::Exchange);
  Faults().RunBeforeNthCall(FsCall::Rename, 2, "VK.TMP", act);
}

// NFS answers EAGAIN to a lease when the client holds no delegation, with
// nobody else using the file: no lease is asked for there, and the checks
// guard the file alone.
TEST_F(MediumChecksTest, NoLeaseOnNetworkFileSystems) {
  const std::string plain = Patterned(300);
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "/o" : "in place");
    Settings().WipeSource = wipe;
    std::string text;
    EXPECT_EQ(
        Run(
            Medium::Network, plain,
            [] { Faults().FailCallsOnPath(FsCall::TakeLease, "", FsError::WouldBlock); }, text),
        FileResult::Succeeded)
        << text;
    EXPECT_TRUE(IsResult(source, plain));
    const std::vector<RecordedCall> calls = Faults().Calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const RecordedCall& c) { return c.Kind == FsCall::TakeLease; }));
  }
}

// The replaced source kept by the file system under one hidden name while
// vk holds it (as NFS's ".nfs…" and FUSE's ".fuse_hidden…") is no further
// name there; a second such name, or the same on a local file system, is.
TEST_F(MediumChecksTest, OneHiddenNameOfAReplacedFileIsNoChange) {
  struct Case {
    const char* what;
    Medium medium;
    std::vector<std::string> names;  // linked to the source just before the rename replaces it
    bool wipe;
    FileResult result;
  };
  const Case cases[] = {
      {"NFS", Medium::Network, {".nfs00000000000012ab00000001"}, false, FileResult::Succeeded},
      {"NFS, /o", Medium::Network, {".nfs00000000000012ab00000001"}, true, FileResult::Succeeded},
      {"FUSE, /o", Medium::Fuse, {".fuse_hidden0000000200000001"}, true, FileResult::Succeeded},
      {"FUSE, two hidden names",
       Medium::Fuse,
       {".fuse_hidden0000000200000001", ".fuse_hidden0000000200000002"},
       true,
       FileResult::Failed},
      {"FUSE, a hidden name and another",
       Medium::Fuse,
       {".fuse_hidden0000000200000001", "kopie"},
       true,
       FileResult::Failed},
      {"local: a name like a hidden one is a name",
       Medium::Local,
       {".nfs1"},
       false,
       FileResult::Failed},
  };
  const std::string plain = Patterned(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings().WipeSource = c.wipe;
    const auto link = [&] {
      for (const std::string& name : c.names)
        ASSERT_EQ(::link(source.c_str(), PathOf(name).c_str()), 0);
    };
    std::string text;
    EXPECT_EQ(Run(
                  c.medium, plain, [&] { PlainRenameBefore(link); }, text),
              c.result)
        << text;
    EXPECT_TRUE(IsResult(source, plain));
    const bool wiped = c.result == FileResult::Succeeded && c.wipe;
    for (const std::string& name : c.names) {
      EXPECT_EQ(ReadFileBytes(PathOf(name)), wiped ? std::string(plain.size(), '\0') : plain);
      EXPECT_EQ(unlink(PathOf(name).c_str()), 0);
    }
    if (c.result == FileResult::Failed) {
      EXPECT_NE(text.find("geändert - nicht gelöscht."), std::string::npos) << text;
    }
    (void)unlink(PathOf("VK.TMP").c_str());
  }
}

// fusefat gives the replaced file's hidden name a new entry, whose
// modification time is the rename's: after vk's own rename that time is
// no change there; the size still is, and elsewhere the time still is. A
// change kept under the hidden name alone is lost, and said so.
TEST_F(MediumChecksTest, ModificationTimeMovedByTheRenameOnFusefat) {
  const auto touch = [&] {
    const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 4, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
  };
  const auto append = [&] { WriteFileBytes(source, ReadFileBytes(source) + "mehr"); };
  struct Case {
    const char* what;
    Medium medium;
    std::function<void()> act;  // just before the rename that replaces the source
    FileResult result;
  };
  // The write kept only under the hidden name goes when vk closes it.
  const auto appendHidden = [&] {
    append();
    ASSERT_EQ(link(source.c_str(), PathOf(".fuse_hidden0000000200000001").c_str()), 0);
  };
  const Case cases[] = {
      {"fusefat, time", Medium::FuseFat, touch, FileResult::Succeeded},
      {"FUSE, size, under the hidden name", Medium::Fuse, appendHidden, FileResult::Failed},
      {"fusefat, size", Medium::FuseFat, append, FileResult::Failed},
      {"other FUSE, time", Medium::Fuse, touch, FileResult::Failed},
  };
  const std::string plain = Patterned(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings().WipeSource = false;
    std::string text;
    EXPECT_EQ(Run(
                  c.medium, plain, [&] { PlainRenameBefore(c.act); }, text),
              c.result)
        << text;
    EXPECT_TRUE(IsResult(source, plain));
    if (c.result == FileResult::Failed) {
      EXPECT_NE(text.find("geändert - Änderung verloren."), std::string::npos) << text;
    }
    (void)unlink(PathOf(".fuse_hidden0000000200000001").c_str());
  }
}

// Where a write through the source's handle would not overwrite its data
// (overlayfs's lower file; fusefat, where it lands in the entry that took
// the name), /o refuses the file before touching it, and says so.
TEST_F(MediumChecksTest, NoWipeWhereTheHandleMissesTheFile) {
  const std::string plain = Patterned(700);
  ASSERT_EQ(mkdir(PathOf("ziel").c_str(), 0700), 0);
  for (const Medium medium : {Medium::Overlay, Medium::FuseFat}) {
    SCOPED_TRACE(medium == Medium::Overlay ? "overlay" : "fusefat");
    for (const bool toTarget : {false, true}) {
      Settings().WipeSource = true;
      Settings().TargetDirGiven = toTarget;
      Settings().TargetDir = PathOf("ziel") + "/";
      Settings().KeepSources = !toTarget;
      std::string text;
      EXPECT_EQ(Run(medium, plain, {}, text), FileResult::Failed);
      EXPECT_NE(text.find("/o wirkt hier nicht - Datei bleibt unverändert."), std::string::npos)
          << text;
      EXPECT_EQ(ReadFileBytes(source), plain);
      EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
      for (const RecordedCall& call : Faults().Calls())
        EXPECT_FALSE(call.Kind == FsCall::Open && call.Path == source);  // not even opened
    }
  }
}

// Under /o the source is open for writing, and its write lease breaks at
// any open. A program that only reads it (an indexer, a backup) gets it
// once vk lets the lease go, and the file goes on; a writer still stops it.
TEST_F(MediumChecksTest, ReaderBreakingTheWriteLeaseIsNoChange) {
  struct Case {
    const char* what;
    FsCall before;  // the nth call of this kind on the source's name starts the open
    int nth;
    int flags;
    FileResult result;
  };
  const Case cases[] = {
      {"reader during the body", FsCall::Read, 2, O_RDONLY, FileResult::Succeeded},
      {"reader before the exchange", FsCall::Rename, 1, O_RDONLY, FileResult::Succeeded},
      {"writer before the exchange", FsCall::Rename, 1, O_WRONLY, FileResult::Failed},
  };
  const std::string plain = Patterned(6 * 65024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings().WipeSource = true;
    std::string text;
    int opened = -1;
    const FileResult result = Run(
        Medium::Local, plain,
        [&] {
          Faults().RefuseLeases(false);
          // A non-blocking open starts the lease's break and returns at
          // once; a blocking one would go on once vk lets go.
          Faults().RunBeforeNthCall(c.before, c.nth, "DATEN.TXT", [&] {
            opened = open(source.c_str(), c.flags | O_NONBLOCK);
            ASSERT_EQ(errno, EWOULDBLOCK);
          });
        },
        text);
    Faults().RefuseLeases(true);
    EXPECT_EQ(result, c.result) << text;
    EXPECT_LT(opened, 0);
    if (c.result == FileResult::Succeeded) {
      EXPECT_TRUE(IsResult(source, plain));
      const std::vector<RecordedCall> calls = Faults().Calls();
      EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const RecordedCall& call) {
        return call.Kind == FsCall::ReleaseLease;
      }));
    } else {
      EXPECT_EQ(ReadFileBytes(source), plain);
      EXPECT_NE(text.find("geändert - nicht ersetzt."), std::string::npos) << text;
    }
  }
}

// On FUSE and network file systems the look just before the names change
// reads the attributes fresh, not from the cache of the look before.
TEST_F(MediumChecksTest, LastLookReadsFreshWhereAttributesAreCached) {
  const std::string plain = Patterned(100);
  for (const Medium medium : {Medium::Fuse, Medium::Network, Medium::Local}) {
    std::string text;
    ASSERT_EQ(Run(medium, plain, {}, text), FileResult::Succeeded) << text;
    const std::vector<RecordedCall> calls = Faults().Calls();
    const auto rename = std::find_if(
        calls.begin(), calls.end(), [](const RecordedCall& c) { return c.Kind == FsCall::Rename; });
    const bool fresh = std::any_of(calls.begin(), rename, [&](const RecordedCall& c) {
      return c.Kind == FsCall::StatFresh && c.Path == source;
    });
    EXPECT_EQ(fresh, medium != Medium::Local);
  }
}

}  // namespace
