// The replace step through the real program where other users, further
// names and access lists are involved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

const std::string Letter(70000, 'L');
constexpr uid_t Nobody = 65534;

bool Shows(const VkRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

// A shell command's output, stderr included.
std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// Runs vk in dir as the user nobody, from a copy nobody may execute.
VkRun RunAsNobody(const std::vector<std::string>& args, const std::string& dir) {
  static TempDir programDir;
  chmod(programDir.path().c_str(), 0755);
  std::string command = "cd '" + dir + "' && setpriv --reuid " + std::to_string(Nobody) +
                        " --regid " + std::to_string(Nobody) + " --clear-groups '" +
                        ProgramCopy(programDir.path()) + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return {0, Shell(command + " </dev/null")};
}

TEST(ReplaceGuard, HardLinkedFileIsNotEncryptedInPlace) {
  TempDir work;
  WriteFileBytes(work / "h.txt", Letter);
  ASSERT_EQ(link((work / "h.txt").c_str(), (work / "other").c_str()), 0);
  for (const char* wipe : {"/n", "/o"}) {
    SCOPED_TRACE(wipe);
    const VkRun run = RunVk({"e", "/n", wipe, "/pGeheimnis", "h.txt"}, work.path());
    EXPECT_TRUE(Shows(run, "Datei hat weitere Namen (harte Links).")) << run.output;
    EXPECT_TRUE(Shows(run, "davon 0 erfolgreich.")) << run.output;
    EXPECT_EQ(ReadFileBytes(work / "h.txt"), Letter);
    EXPECT_EQ(ReadFileBytes(work / "other"), Letter);
  }
}

// In a sticky directory another user's file that anyone may write is not
// this user's to delete: it is refused before a byte of it is overwritten.
TEST(ReplaceGuard, OtherUsersFileInAStickyDirectoryIsNotOverwritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  TempDir work;
  ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);
  WriteFileBytes(work / "fremd.txt", Letter);
  ASSERT_EQ(chmod((work / "fremd.txt").c_str(), 0666), 0);
  const VkRun run = RunAsNobody({"e", "/n", "/o", "/pGeheimnis", "fremd.txt"}, work.path());
  EXPECT_TRUE(Shows(run, "Kann Originaldatei nicht löschen.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "fremd.txt"), Letter);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));
}

struct SetIdCase {
  uid_t Owner;  // of the source
  mode_t Mode, Kept;
};

// Another user's set-user-id or set-group-id program must never become one
// that runs as the user who encrypts or decrypts it; the user's own keeps
// its bits.
const SetIdCase SetIdCases[] = {
    {4242, 04755, 0705},
    {4242, 02755, 0705},  // the group cannot be kept: neither its bits nor set-group-id
    {Nobody, 06755, 06755},
};

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

uid_t OwnerOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_uid : 0;
}

// Encrypted from a shared drop directory into the user's own with /d, then
// decrypted there in place.
TEST(ReplaceGuard, SetIdBitsPassOnlyToTheSameOwnerIntoATargetDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  for (const SetIdCase& c : SetIdCases) {
    SCOPED_TRACE(testing::Message() << c.Owner << " " << std::oct << c.Mode);
    TempDir shared, backup;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    ASSERT_EQ(chown(backup.path().c_str(), Nobody, Nobody), 0);
    WriteFileBytes(shared / "prog", Letter);
    ASSERT_EQ(chown((shared / "prog").c_str(), c.Owner, c.Owner), 0);
    ASSERT_EQ(chmod((shared / "prog").c_str(), c.Mode), 0);
    VkRun run = RunAsNobody({"e", "/n", "/pGeheimnis", "/d" + backup.path() + "/", shared / "*"},
                            backup.path());
    ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
    EXPECT_EQ(OwnerOf(backup / "prog"), Nobody);
    EXPECT_EQ(ModeOf(backup / "prog"), c.Kept);
    run = RunAsNobody({"d", "/n", "/pGeheimnis", "prog"}, backup.path());
    ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
    EXPECT_EQ(ReadFileBytes(backup / "prog"), Letter);
    EXPECT_EQ(ModeOf(backup / "prog"), c.Kept);
  }
}

// Another user's encrypted file in a directory the user may write to,
// decrypted in place.
TEST(ReplaceGuard, SetIdBitsPassOnlyToTheSameOwnerInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  for (const SetIdCase& c : SetIdCases) {
    SCOPED_TRACE(testing::Message() << c.Owner << " " << std::oct << c.Mode);
    TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
    WriteFileBytes(shared / "prog", Letter);
    ASSERT_TRUE(
        Shows(RunVk({"e", "/n", "/pGeheimnis", "prog"}, shared.path()), "davon 1 erfolgreich."));
    ASSERT_EQ(chown((shared / "prog").c_str(), c.Owner, c.Owner), 0);
    ASSERT_EQ(chmod((shared / "prog").c_str(), c.Mode), 0);
    const VkRun run = RunAsNobody({"d", "/n", "/pGeheimnis", "prog"}, shared.path());
    ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
    EXPECT_EQ(ReadFileBytes(shared / "prog"), Letter);
    EXPECT_EQ(OwnerOf(shared / "prog"), Nobody);
    EXPECT_EQ(ModeOf(shared / "prog"), c.Kept);
  }
}

// A file the user may delete but not write, in the user's own directory:
// with /o it is refused before VK.TMP exists, and the run goes on.
TEST(ReplaceGuard, SourceThatCannotBeWrittenIsRefusedAndTheRunGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file in another user's directory";
  TempDir work;
  ASSERT_EQ(chown(work.path().c_str(), Nobody, Nobody), 0);
  WriteFileBytes(work / "a.txt", Letter);
  ASSERT_EQ(chmod((work / "a.txt").c_str(), 0644), 0);
  WriteFileBytes(work / "b.txt", Letter);
  ASSERT_EQ(chown((work / "b.txt").c_str(), Nobody, Nobody), 0);
  const VkRun run = RunAsNobody({"e", "/n", "/o", "/pGeheimnis", "*.txt"}, work.path());
  EXPECT_TRUE(Shows(run, "Kann Originaldatei nicht überschreiben.")) << run.output;
  EXPECT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "a.txt"), Letter);
  EXPECT_NE(ReadFileBytes(work / "b.txt"), Letter);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));
}

// setfacl and getfacl come with the acl package (scripts/deps.sh installs it).
bool HaveAclTools() {
  return std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0;
}

std::string Acl(const std::string& path) {
  return Shell("getfacl -cpn '" + path + "'");
}

TEST(ReplaceGuard, AccessListSurvivesARoundTrip) {
  if (!HaveAclTools()) GTEST_SKIP() << "setfacl/getfacl missing: scripts/deps.sh installs acl";
  TempDir work;
  const std::string path = work / "geteilt.txt";
  WriteFileBytes(path, Letter);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("setfacl -m u:65534:r '" + path + "'").c_str()), 0);
  const std::string before = Acl(path);
  ASSERT_NE(before.find("user:65534:r--"), std::string::npos) << before;
  for (const char* mode : {"e", "d"}) {
    SCOPED_TRACE(mode);
    const VkRun run = RunVk({mode, "/n", "/pGeheimnis", "geteilt.txt"}, work.path());
    ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
    EXPECT_EQ(Acl(path), before);
    struct stat result;
    ASSERT_EQ(stat(path.c_str(), &result), 0);
    EXPECT_EQ(result.st_mode & 07777, 0640u);  // the group bits are the ACL's mask
  }
  EXPECT_EQ(ReadFileBytes(path), Letter);
}

struct AclLayout {
  const char* name;
  std::string source;                   // the encrypted file, below the work directory
  std::string result;                   // where the plaintext comes out
  std::vector<std::string> sharedDirs;  // made first; each gets the default ACL
  std::vector<std::string> args;
};

// A directory whose default ACL names another user, set by its owner or
// by anyone who may: the result ends with exactly the source's access
// list (none but its mode when it has none), as cp -p leaves a copy, in
// place, into a target directory and below one in a tree.
TEST(ReplaceGuard, ResultTakesTheSourcesAccessListNeverTheDirectorysDefault) {
  if (!HaveAclTools()) GTEST_SKIP() << "setfacl/getfacl missing: scripts/deps.sh installs acl";
  const AclLayout layouts[] = {
      {"in place", "a.txt", "a.txt", {"."}, {"a.txt"}},
      {"/d", "src/a.txt", "out/a.txt", {"out"}, {"/dout", "src/a.txt"}},
      {"--recursive /d",
       "tree/sub/a.txt",
       "out/sub/a.txt",
       {"out", "out/sub"},
       {"--recursive", "/dout", "tree/*"}},
  };
  for (const AclLayout& layout : layouts) {
    for (const bool sourceAcl : {false, true}) {
      SCOPED_TRACE(testing::Message() << layout.name << (sourceAcl ? ", source with ACL" : ""));
      TempDir work;
      ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + (work / layout.source) + "')\"").c_str()),
                0);
      const std::string source = work / layout.source;
      WriteFileBytes(source, Letter);
      ASSERT_EQ(chmod(source.c_str(), 0640), 0);
      ASSERT_TRUE(Shows(RunVk({"e", "/n", "/pGeheimnis", layout.source}, work.path()),
                        "davon 1 erfolgreich."));
      if (sourceAcl) {
        ASSERT_EQ(std::system(("setfacl -m u:4242:r '" + source + "'").c_str()), 0);
      }
      for (const std::string& dir : layout.sharedDirs) {
        ASSERT_EQ(std::system(("mkdir -p '" + (work / dir) +
                               "' && setfacl -d -m u:65534:rwx,m::rwx '" + (work / dir) + "'")
                                  .c_str()),
                  0);
      }
      const std::string expected = Acl(source);
      std::vector<std::string> args = {"d", "/n", "/pGeheimnis"};
      args.insert(args.end(), layout.args.begin(), layout.args.end());
      const VkRun run = RunVk(args, work.path());
      ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
      EXPECT_EQ(ReadFileBytes(work / layout.result), Letter);
      EXPECT_EQ(Acl(work / layout.result), expected);
      EXPECT_EQ(ModeOf(work / layout.result), 0640u);
    }
  }
}

// A directory below the target that another user made first: its owner
// could rename and replace whatever vk puts there, so nothing goes there
// and nothing below it is walked. The user's own and root's are taken.
TEST(ReplaceGuard, RecursiveRefusesATargetSubdirectoryOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  for (const uid_t owner : {uid_t{4242}, uid_t{0}, Nobody}) {
    SCOPED_TRACE(owner);
    TempDir work;
    for (const char* name : {"tree/b.txt", "tree/sub/a.txt", "tree/sub/tief/c.txt"}) {
      ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + (work / name) + "')\"").c_str()), 0);
      WriteFileBytes(work / name, Letter);
    }
    ASSERT_TRUE(Shows(RunVk({"e", "/n", "/pGeheimnis", "--recursive", "tree/*"}, work.path()),
                      "davon 3 erfolgreich."));
    ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work / "out/sub").c_str(), 0755), 0);
    ASSERT_EQ(chmod((work / "out/sub").c_str(), 0777), 0);  // made for anyone to use
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + work.path() + "' && chown " +
                           std::to_string(owner) + " '" + (work / "out/sub") + "'")
                              .c_str()),
              0);
    const VkRun run =
        RunAsNobody({"d", "/n", "/pGeheimnis", "--recursive", "/dout", "tree/*"}, work.path());
    const bool refused = owner == 4242;
    EXPECT_EQ(Shows(run, "■ Zielverzeichnis 'out/sub/' gehört einem anderen Benutzer: übergangen."),
              refused)
        << run.output;
    EXPECT_TRUE(Shows(run, refused ? "davon 1 erfolgreich." : "davon 3 erfolgreich."))
        << run.output;
    EXPECT_EQ(ReadFileBytes(work / "out/b.txt"), Letter);
    EXPECT_EQ(PathExists(work / "out/sub/a.txt"), !refused);
    EXPECT_EQ(PathExists(work / "out/sub/tief"), !refused);
  }
}

// A directory below the target that cannot be made there (a file has its
// name) is named with the reason and left out with its tree; the rest of
// the walk goes on.
TEST(ReplaceGuard, RecursiveNamesATargetSubdirectoryThatCannotBeMade) {
  TempDir work;
  for (const char* name : {"tree/b.txt", "tree/sub/a.txt", "tree/sub/tief/c.txt", "tree/z/d.txt"}) {
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + (work / name) + "')\"").c_str()), 0);
    WriteFileBytes(work / name, Letter);
  }
  ASSERT_TRUE(Shows(RunVk({"e", "/n", "/pGeheimnis", "--recursive", "tree/*"}, work.path()),
                    "davon 4 erfolgreich."));
  ASSERT_EQ(mkdir((work / "out").c_str(), 0755), 0);
  WriteFileBytes(work / "out/sub", "schon da");
  const VkRun run = RunVk(
      {"d", "/n", "/pGeheimnis", "--unix-exit", "--recursive", "/dout", "tree/*"}, work.path());
  EXPECT_TRUE(Shows(run,
                    "■ Zielverzeichnis 'out/sub/' kann nicht angelegt werden (kein Verzeichnis): "
                    "übergangen."))
      << run.output;
  EXPECT_FALSE(Shows(run, "EBADF")) << run.output;
  EXPECT_TRUE(Shows(run, "davon 2 erfolgreich.")) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(work / "out/sub"), "schon da");
  EXPECT_EQ(ReadFileBytes(work / "out/z/d.txt"), Letter);
}

}  // namespace

// A user's own file whose group is not one of the user's: the result cannot
// keep that group, so the group's rights must not pass to the user's own.
TEST(ReplaceGuard, GroupRightsStayWithTheSourcesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const bool withAcl : {false, true}) {
    SCOPED_TRACE(withAcl ? "with an ACL" : "mode bits only");
    if (withAcl && !HaveAclTools()) continue;
    TempDir work;
    ASSERT_EQ(chown(work.path().c_str(), Nobody, Nobody), 0);
    const std::string path = work / "gruppe.txt";
    WriteFileBytes(path, Letter);
    ASSERT_EQ(chown(path.c_str(), Nobody, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    if (withAcl) {
      ASSERT_EQ(std::system(("setfacl -m u:0:r '" + path + "'").c_str()), 0);
    }
    const VkRun run = RunAsNobody({"e", "/n", "/pGeheimnis", "gruppe.txt"}, work.path());
    ASSERT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
    struct stat result;
    ASSERT_EQ(stat(path.c_str(), &result), 0);
    ASSERT_EQ(result.st_gid, Nobody);
    EXPECT_EQ(result.st_mode & 070, 0u) << std::oct << result.st_mode;
  }
}

// A directory that may be entered but not listed (mode 711): a file named
// in it is selected, shown, checked and encrypted into a target
// directory; a wildcard, which needs the list, finds nothing.
TEST(EnterOnlyDirectory, NamedFileIsFoundWithoutAList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir work;
  ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work / "geheim").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work / "aus").c_str(), 0700), 0);
  ASSERT_EQ(chmod((work / "aus").c_str(), 0777), 0);
  WriteFileBytes(work / "geheim/brief.txt", "Hallo");
  WriteFileBytes(work / "geheim/akte.txt", Letter);
  ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", "geheim/akte.txt"}, work.path()).exitCode, 1);
  ASSERT_EQ(chmod((work / "geheim/akte.txt").c_str(), 0644), 0);
  ASSERT_EQ(chmod((work / "geheim").c_str(), 0711), 0);
  VkRun run = RunAsNobody({"v", "/n", "geheim/akte.txt", "geheim/*"}, work.path());
  EXPECT_TRUE(Shows(run, "akte.txt  VERSCHLÜSSELT.\n")) << run.output;
  EXPECT_TRUE(Shows(run, "■ suche nach 'geheim/*' ...\n■ keine Dateien gefunden.\n")) << run.output;
  run = RunAsNobody({"d", "--test", "/n", "/pGeheimnis", "geheim/akte.txt"}, work.path());
  EXPECT_TRUE(Shows(run, "akte.txt  in Ordnung.")) << run.output;
  // Nothing changed in the directory: no sync of it is tried, none fails.
  run = RunAsNobody({"e", "--unix-exit", "/n", "/pGeheimnis", "/daus", "geheim/brief.txt"},
                    work.path());
  EXPECT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
  EXPECT_FALSE(Shows(run, "nicht auf die Platte gesichert")) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(ReadFileBytes(work / "aus/brief.txt"), "");
  EXPECT_EQ(ReadFileBytes(work / "geheim/brief.txt"), "Hallo");
}
