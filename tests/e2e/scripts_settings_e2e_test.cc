// For scripts, as a user runs them: the per-user settings of an installed
// copy, and passwords from a file or a descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

// Runs the installed program through a shell or RunVk and checks its screen text, its exit code
// and the files it leaves. InstalledCopyTest plays an ordinary user against a root-owned copy and
// follows the settings from /y to --reset; PasswordSourceTest encrypts brief.txt once and then
// tries to decrypt it with passwords from files and descriptors. Several tests chown files and
// switch users with setpriv, so they need root. The number below is repeated as 65534 in the
// setpriv and setfacl command lines and must change together with them.
constexpr uid_t Nobody = 65534;

bool Shows(const VkRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

// Single quotes make the shell pass spaces and $ on unchanged: {"e", "/n"} becomes " 'e' '/n'",
// with a leading space. An argument must not hold a single quote itself, which would end the
// quoting.
std::string Quoted(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += " '" + arg + "'";
  return line;
}

// An installed copy in a directory that root owns, as after dpkg -i or
// cmake --install, run by an ordinary user with a home of their own.
class InstalledCopyTest : public ::testing::Test {
 protected:
  // Mode 0755 lets user 65534 reach and run the copy without being able to write beside it; the
  // home directory changes owner so that the program can create .config/vk there.
  void SetUp() override {
    ASSERT_EQ(chmod(install.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(home.path().c_str(), Nobody, Nobody), 0);
    program = ProgramCopy(install.path());
  }
  // Changes to the home directory first, so file names in args are relative to it. XDG_CONFIG_HOME
  // is removed, since a value from the tester's environment could move the settings away from the
  // path UserIni gives. Standard input is /dev/null, so a question finds end of input instead of
  // waiting.
  VkRun AsUser(const std::vector<std::string>& args) {
    return RunCommand("cd '" + home.path() + "' && setpriv --reuid 65534 --regid 65534 " +
                      "--clear-groups env -u XDG_CONFIG_HOME HOME='" + home.path() + "' '" +
                      program + "'" + Quoted(args) + " </dev/null");
  }
  std::string UserIni() const { return home / ".config/vk/VK.INI"; }
  std::string SystemIni() const { return install / "VK.INI"; }

  TempDir install, home;
  std::string program;
};

// The runs build on each other: at first only the system file exists, /y adds the user's, and
// --reset removes that again. They cannot be reordered.
TEST_F(InstalledCopyTest, SlashYWritesTheUsersFileWhichThenAloneIsRead) {
  // The system-wide settings: /x, old-format files.
  WriteFileBytes(SystemIni(),
                 std::string("\xff\xff\xff\xff\x01\xff\xff\xff\xff\xff\xff\x44\xff", 13));
  VkRun run = AsUser({"--settings"});
  EXPECT_EQ(run.output, "Einstellungsdatei: " + SystemIni() +
                            "\nOptionen daraus: /x\n/y sichert nach: " + UserIni() + "\n");
  WriteFileBytes(home / "alt.txt", "alt");
  // There is no /x on this command line, so the old format that the v run below reports comes from
  // the system file.
  run = AsUser({"e", "/n", "/pGeheimnis", "alt.txt"});
  EXPECT_TRUE(Shows(run, "Vorhergehende Optionen geladen.")) << run.output;

  // /y saves the options typed in this run: the later --settings check expects "/u /n", without
  // the /x loaded from the system file.
  run = AsUser({"v", "/y", "/u", "/n", "alt.txt"});
  EXPECT_TRUE(Shows(run, "Optionen gesichert.")) << run.output;
  EXPECT_TRUE(Shows(run, "VERSCHLÜSSELT, altes Format.")) << run.output;
  struct stat info;
  ASSERT_EQ(stat(UserIni().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Nobody);
  // Offset 11 is the byte written above as 0x44, which is 'D'.
  EXPECT_EQ(ReadFileBytes(SystemIni())[11], 'D');  // the system's file as it was

  // The user's file wins: its /u alone, so a new file is of the current format.
  WriteFileBytes(home / "neu.txt", "neu");
  ASSERT_EQ(chown((home / "neu.txt").c_str(), Nobody, Nobody), 0);
  run = AsUser({"e", "/n", "/pGeheimnis", "neu.txt"});
  EXPECT_TRUE(Shows(run, "Vorhergehende Optionen geladen.")) << run.output;
  run = AsUser({"v", "/n", "neu.txt"});
  // The full stop matters: a file in the old format shows a comma after the same word, so it
  // cannot match here.
  EXPECT_TRUE(Shows(run, "VERSCHLÜSSELT.")) << run.output;
  EXPECT_EQ(AsUser({"--settings"}).output,
            "Einstellungsdatei: " + UserIni() +
                "\nOptionen daraus: /u /n\n/y sichert nach: " + UserIni() + "\n");

  run = AsUser({"--settings", "--reset"});
  EXPECT_EQ(run.output, "Gesicherte Optionen gelöscht: " + UserIni() + "\n");
  EXPECT_FALSE(PathExists(UserIni()));
  EXPECT_TRUE(PathExists(SystemIni()));
  // With the user's file gone, the system file is the one read again.
  EXPECT_TRUE(Shows(AsUser({"--settings"}), "Einstellungsdatei: " + SystemIni() + "\n"));
}

// Root owns the directory of its installed copy: /y writes beside it, as
// on DOS, and that is the file --reset removes.
TEST(SettingsPlaces, TheOwnerOfTheProgramsDirectoryWritesBesideIt) {
  TempDir program, work, config;
  // Points the per-user settings at a directory of the test's own, so that a file written there
  // would be noticed and the tester's own settings stay out of the runs.
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.path()};
  // The runs of this test share one program directory, so the VK.INI saved here is there for
  // --reset to find.
  VkRun run = RunVk({"v", "/y", "/n", "x"}, work.path(), "", program.path(), env);
  EXPECT_TRUE(Shows(run, "Optionen gesichert.")) << run.output;
  EXPECT_TRUE(PathExists(program / "VK.INI"));
  EXPECT_FALSE(PathExists(config / "vk"));
  run = RunVk({"--settings", "--reset"}, work.path(), "", program.path(), env);
  // The / binds tighter than +, so the path is joined before the text around it is added.
  EXPECT_EQ(run.output, "Gesicherte Optionen gelöscht: " + program / "VK.INI" + "\n");
  EXPECT_EQ(run.exitCode, 0);
  run = RunVk({"--reset"}, work.path(), "", program.path(), env);
  EXPECT_EQ(run.output, "--reset gibt es nur mit --settings.\n");
}

// A directory for a program copy that nobody may run.
std::string ProgramDirOfNobody() {
  // Being static, the object behind the returned path lives until the process ends, and repeated
  // calls give the same directory.
  static TempDir dir;
  return dir.path();
}

class PasswordSourceTest : public ::testing::Test {
 protected:
  // The encrypted bytes are kept for two uses: to put the file back after a successful decryption,
  // and to prove that a refused run changed nothing. Without --unix-exit, a successful run ends
  // with 1.
  void SetUp() override {
    WriteFileBytes(work / "brief.txt", "Hallo Welt\n");
    ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path()).exitCode, 1);
    encrypted = ReadFileBytes(work / "brief.txt");
  }
  // chmod after the write sets the exact mode, whatever the umask made of it. A failed ASSERT here
  // leaves only this helper, not the test body that called it.
  void WritePassword(const std::string& bytes, mode_t mode) {
    WriteFileBytes(work / "pw", bytes);
    ASSERT_EQ(chmod((work / "pw").c_str(), mode), 0);
  }
  TempDir work;
  std::string encrypted;
};

TEST_F(PasswordSourceTest, FirstLineOfAFileThatOnlyItsOwnerCanRead) {
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    const char* message;  // null: the file decrypts
  };
  // The sizes lie just outside 4..56: "abc" has 3 characters, the row of x has 57. Empty input and
  // an empty first line get different messages. The Latin-1 literal is split because e is a hex
  // digit, and "\xdfe" would be read as one escape.
  const Case cases[] = {
      {"one line", "Geheimnis\n", 0600, nullptr},
      {"no line end", "Geheimnis", 0400, nullptr},
      {"CR LF", "Geheimnis\r\n", 0600, nullptr},
      {"only the first line", "Geheimnis\nnoch etwas\n", 0600, nullptr},
      {"readable by the group", "Geheimnis\n", 0640,
       "ist für andere Benutzer zugänglich - bitte chmod 600; wird nicht benutzt."},
      {"readable by others", "Geheimnis\n", 0604, "für andere Benutzer zugänglich"},
      {"writable by the group", "Geheimnis\n", 0620, "für andere Benutzer zugänglich"},
      {"too short", "abc\n", 0600, "Ungültige Passwortgröße (4..56) !"},
      {"too long", std::string(57, 'x') + "\n", 0600, "Ungültige Passwortgröße (4..56) !"},
      {"outside code page 437", "Geheimnis€\n", 0600, "in Codepage 437 nicht gibt."},
      {"empty", "", 0600, "Kein Passwort erhalten: die Eingabe ist leer."},
      {"an empty line", "\n", 0600, "Ungültige Passwortgröße (4..56) !"},
      {"Latin-1",
       "Gr\xfc\xdf"
       "e\n",
       0600, "Das Passwort ist nicht in UTF-8: umwandeln, z. B. mit iconv -f CP437 -t UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that succeeds leaves plain text behind, so the next one needs the encrypted file
    // back.
    WriteFileBytes(work / "brief.txt", encrypted);
    WritePassword(c.bytes, c.mode);
    // With --unix-exit, success is 0 and a refused password 2, unlike the 1 in SetUp.
    const VkRun run =
        RunVk({"d", "/n", "--unix-exit", "--password-file", "pw", "brief.txt"}, work.path());
    if (c.message == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");
    } else {
      EXPECT_TRUE(Shows(run, c.message)) << run.output;
      EXPECT_EQ(run.exitCode, 2) << run.output;
      EXPECT_EQ(ReadFileBytes(work / "brief.txt"), encrypted);
    }
    // A refused password file must not lead to the question at the prompt instead.
    EXPECT_FALSE(Shows(run, "Passwort (4..56) >")) << run.output;
  }
}

TEST_F(PasswordSourceTest, RefusedLines) {
  WritePassword("Geheimnis\n", 0600);
  mkdir((work / "dir").c_str(), 0700);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--password-file", "fehlt"}, "Passwortdatei fehlt kann nicht geöffnet werden."},
      {{"--password-file", "dir"}, "Passwortdatei dir ist keine gewöhnliche Datei."},
      {{"--password-file", "pw", "/pGeheimnis"}, "Sie haben mehr als ein Password deklariert."},
      {{"--password-file", "pw", "--password-fd", "0"},
       "Sie haben mehr als ein Password deklariert."},
      {{"--password-fd", "drei"}, "--password-fd braucht die Nummer eines offenen"},
      {{"--password-fd", "9"}, "Dateideskriptor 9 ist nicht geöffnet, z. B. 9<passwort.txt"},
      {{"--password-fd", "0"}, "Kein Passwort erhalten: die Eingabe ist leer."},
      {{"--password-file"}, "--password-file braucht den Namen einer Datei."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"d", "/n", "--unix-exit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The case with --password-file alone tests a missing value; brief.txt added there would be
    // taken as that value.
    if (c.args.size() > 1) args.push_back("brief.txt");
    const VkRun run = RunVk(args, work.path());
    EXPECT_TRUE(Shows(run, c.message)) << run.output;
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), encrypted);
  }
}

// Another user who owns the file, or whom its access list lets read it,
// knows the password; a link may point anywhere. Refused as ssh refuses
// such a key file, before any file is touched.
TEST_F(PasswordSourceTest, OnlyTheCallersOwnFileWithNoOtherReader) {
  WritePassword("Geheimnis\n", 0600);
  // The caller is root, who could read the file whatever its mode, so the refusal has to come from
  // the owner check.
  ASSERT_EQ(chown((work / "pw").c_str(), Nobody, Nobody), 0);
  VkRun run = RunVk({"d", "/n", "--unix-exit", "--password-file", "pw", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(run, "Passwortdatei pw gehört einem anderen Benutzer; wird nicht benutzt."))
      << run.output;
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), encrypted);

  // As nobody: its own 0600 file is taken, a link to it is not.
  ASSERT_EQ(chown(work.path().c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(chown((work / "brief.txt").c_str(), Nobody, Nobody), 0);
  // The link leads to the same pw that the last run accepts, so the link itself is the reason for
  // the refusal.
  ASSERT_EQ(symlink("pw", (work / "link").c_str()), 0);
  chmod(ProgramDirOfNobody().c_str(), 0755);
  const std::string asNobody = "cd '" + work.path() +
                               "' && setpriv --reuid 65534 --regid 65534 --clear-groups '" +
                               ProgramCopy(ProgramDirOfNobody()) + "' d /n --unix-exit ";
  // This run comes before the one with pw, because that one decrypts brief.txt and nothing
  // encrypted would be left to compare.
  run = RunCommand(asNobody + "--password-file link brief.txt </dev/null");
  EXPECT_TRUE(Shows(run, "Passwortdatei link ist ein symbolischer Link; wird nicht benutzt."))
      << run.output;
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), encrypted);
  run = RunCommand(asNobody + "--password-file pw brief.txt </dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");
}

// Mode 0600 with a named user in the access list, whose mask chmod set to
// nothing: the mode bits alone look private.
TEST_F(PasswordSourceTest, AccessListThatLetsAnotherUserReadIsRefused) {
  if (std::system("command -v setfacl >/dev/null") != 0)
    GTEST_SKIP() << "setfacl missing: scripts/deps.sh installs acl";
  WritePassword("Geheimnis\n", 0600);
  const std::string pw = work / "pw";
  // setfacl fails where the file system keeps no access lists; the test is then skipped, not
  // failed.
  if (std::system(("setfacl -m u:65534:r '" + pw + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no access lists on " << work.path();
  // On a file with an access list, the group bits given to chmod set the mask. setfacl had raised
  // the mask to r for the named user; 0600 empties it while the u:65534 entry stays in the list.
  ASSERT_EQ(chmod(pw.c_str(), 0600), 0);
  const VkRun run =
      RunVk({"d", "/n", "--unix-exit", "--password-file", "pw", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(run,
                    "Passwortdatei pw ist über ihre ACL für andere Benutzer zugänglich - "
                    "bitte setfacl -b; wird nicht benutzt."))
      << run.output;
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), encrypted);
  // With the list removed the same command succeeds, so the list alone caused the refusal. This
  // run comes last because it changes brief.txt.
  ASSERT_EQ(std::system(("setfacl -b '" + pw + "'").c_str()), 0);
  EXPECT_EQ(
      RunVk({"d", "/n", "--unix-exit", "--password-file", "pw", "brief.txt"}, work.path()).exitCode,
      0);
}

// The descriptor keeps standard input for the questions, and the
// password never stands in the argument list.
TEST_F(PasswordSourceTest, DescriptorLeavesStandardInputForTheQuestions) {
  WritePassword("Geheimnis\n", 0600);
  // Without /n the program asks before it starts, and the j from the pipe answers. 3<pw applies to
  // the program at the end of the pipe, not to printf; pw and brief.txt are relative to the
  // directory entered by cd.
  const VkRun run = RunCommand("cd '" + work.path() + "' && printf 'j\\n' | '" + ProgramCopy() +
                               "' d --unix-exit --password-fd 3 brief.txt 3<pw");
  EXPECT_TRUE(Shows(run, "■ Bearbeitung jetzt beginnen <j/n> ?")) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");
}

}  // namespace
