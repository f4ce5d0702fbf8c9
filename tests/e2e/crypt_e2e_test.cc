// Encrypting and decrypting through the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

// 54 bytes, on purpose not a multiple of eight for the checks below: the encrypted body is padded
// to 56, and decryption has to find the true length again.
const std::string Letter = "Lieber Hans,\nanbei der Brief, den niemand lesen soll.\n";

bool Shows(const VkRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

TEST(CryptEndToEnd, EncryptsAndGivesBackTheExactBytes) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  const VkRun encrypted = RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  // Exit code 1 is what a successful run of this program gives, not a failure as in a shell.
  EXPECT_EQ(encrypted.exitCode, 1) << encrypted.output;
  EXPECT_TRUE(Shows(encrypted, "  verschlüssele    brief.txt  ")) << encrypted.output;
  const std::string file = ReadFileBytes(work / "brief.txt");
  // A header of 31 bytes, then the body in whole blocks: (54 + 7) / 8 * 8 = 56, so 87 bytes in
  // all.
  ASSERT_EQ(file.size(), 31 + (Letter.size() + 7) / 8 * 8);
  EXPECT_EQ(file.substr(12, 11), std::string("\x07\x05\x08VELKARIS"));
  EXPECT_EQ(file.find("Hans"), std::string::npos);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));

  const VkRun wrong = RunVk({"d", "/n", "/pFalsch", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(wrong, "PRÜFSUMMENFEHLER - falsches Passwort ?")) << wrong.output;
  // A wrong password must leave the encrypted file byte for byte as it was; the decryption below
  // then works on this same file.
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), file);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));

  const VkRun decrypted = RunVk({"d", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_EQ(decrypted.exitCode, 1) << decrypted.output;
  EXPECT_TRUE(Shows(decrypted, "  entschlüssele    brief.txt  ")) << decrypted.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

// Files worked on ahead of their turns hold two descriptors each: under a
// low limit of open files fewer go ahead, and none fails for want of one.
TEST(CryptEndToEnd, FolderWithinALowLimitOfOpenFiles) {
  TempDir work;
  for (int i = 0; i < 120; ++i) WriteFileBytes(work / std::to_string(1000 + i), Letter);
  for (const char* mode : {"e", "d"}) {
    SCOPED_TRACE(mode);
    // The limit is set soft and hard, so the program cannot raise it: 120 files at two descriptors
    // each would need 240, far over 90. The quotes around the pattern leave it to the program
    // instead of the shell, and input from /dev/null keeps a question from stalling the run.
    const VkRun run = RunCommand("cd '" + work.path() + "' && VK_FILES_IN_FLIGHT=always " +
                                 "prlimit --nofile=90:90 '" + ProgramCopy() + "' " + mode +
                                 " /n /pGeheimnis '*' </dev/null");
    EXPECT_TRUE(Shows(run, "bearbeitete 120 Dateien, davon 120 erfolgreich.")) << run.output;
  }
  EXPECT_EQ(ReadFileBytes(work / "1007"), Letter);
}

TEST(CryptEndToEnd, OldFormatOnRequest) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  RunVk({"e", "/n", "/x", "/pGeheimnis", "brief.txt"}, work.path());
  const std::string file = ReadFileBytes(work / "brief.txt");
  // The header is 23 bytes here, eight fewer than without /x; the body is padded alike, so 23 + 56
  // = 79.
  ASSERT_EQ(file.size(), 23 + (Letter.size() + 7) / 8 * 8);
  // The length 2 is needed: without it the string would end at its leading zero byte and be empty.
  EXPECT_EQ(file.substr(12, 2), std::string("\x00\x05", 2));
  // No /x here: the program has to tell the format from the file itself.
  RunVk({"d", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

TEST(CryptEndToEnd, ForeignTemporaryFileIsNeverTouched) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  WriteFileBytes(work / "VK.TMP", "die einzige Kopie");
  const VkRun run = RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  // The program has to give up on the file, since going on would overwrite a VK.TMP it did not
  // make; both files are then compared in full.
  EXPECT_TRUE(Shows(run, "VK.TMP von früher - Datei bleibt.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "VK.TMP"), "die einzige Kopie");
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

bool IsEncrypted(const std::string& bytes) {
  // The mark takes bytes 14 to 22, so 23 bytes are the least that can hold it; the size is tested
  // first because compare throws when its start lies past the end. Byte 12, which differs between
  // the two formats, is not looked at.
  return bytes.size() >= 23 && bytes.compare(14, 9, "\x08VELKARIS") == 0;
}

// Where each option leaves the source and the result, through the program's
// own command line: one encryption of brief.txt, then its checks.
TEST(CryptEndToEnd, OptionsDecideWhereTheResultGoes) {
  // What a path should hold after the run: no file, the letter unchanged, or an encrypted file
  // that decrypts to it.
  enum Place { Absent, Plain, Ciphertext };
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* input;     // answers to /a
    Place source, target;  // brief.txt, aus/brief.txt
  };
  const Case cases[] = {
      {"replaced in place", {}, "", Ciphertext, Absent},
      {"wiped twice with random data, then replaced", {"/or2"}, "", Ciphertext, Absent},
      {"into a target directory, source kept", {"/daus", "/o"}, "", Plain, Ciphertext},
      {"into a target directory, source deleted", {"/daus", "/t", "/o"}, "", Absent, Ciphertext},
      {"asked and declined", {"/a"}, "n", Plain, Absent},
      {"asked and accepted", {"/a"}, "j", Ciphertext, Absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    // Made for every case, so that those without /d also show that nothing lands in it.
    ASSERT_EQ(mkdir((work / "aus").c_str(), 0755), 0);
    WriteFileBytes(work / "brief.txt", Letter);
    std::vector<std::string> args = {"e", "/n", "/pGeheimnis"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("brief.txt");
    const VkRun run = RunVk(args, work.path(), c.input);
    // Holds for the declined case too: a file left out at the user's wish does not change the exit
    // code.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const auto& [name, place] : {std::pair{std::string("brief.txt"), c.source},
                                      std::pair{std::string("aus/brief.txt"), c.target}}) {
      SCOPED_TRACE(name);
      const std::string bytes = ReadFileBytes(work / name);
      // The contents alone would not do for an absent file, so its existence is checked for every
      // place.
      EXPECT_EQ(PathExists(work / name), place != Absent);
      if (place == Plain) {
        EXPECT_EQ(bytes, Letter);
      }
      if (place != Ciphertext) continue;
      EXPECT_TRUE(IsEncrypted(bytes));
      // The result is decrypted where it lies, so a good mark on a damaged body would still fail.
      // This changes the file, which is why bytes was read before.
      const VkRun back = RunVk({"d", "/n", "/pGeheimnis", name}, work.path());
      EXPECT_EQ(ReadFileBytes(work / name), Letter) << back.output;
    }
    // A leftover could lie beside the source or in the target directory, so both are searched.
    EXPECT_FALSE(PathExists(work / "VK.TMP"));
    EXPECT_FALSE(PathExists(work / "aus/VK.TMP"));
  }
}

// A log has no edge: its lines keep the layout of the 80-column screen
// whatever the other names of the pattern, so a short name's line reads
// as it always did and no line is padded out to the longest name.
TEST(CryptEndToEnd, LogLinesKeepTheScreenLayout) {
  TempDir work;
  ASSERT_EQ(mkdir((work / "ziel").c_str(), 0755), 0);
  const std::string longName = "Jahresabschluss_Entwurf_Steuerberater_Version_final_2024.xlsx";
  WriteFileBytes(work / longName, Letter);
  WriteFileBytes(work / "brief.txt", Letter);
  const VkRun run = RunVk({"e", "/n", "/pGeheimnis", "/dziel", "*"}, work.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // The newlines at both ends pin the whole line, so padding after the counter would fail as well.
  // The short name keeps its four spaces in front, though a much longer name is in the same run.
  EXPECT_TRUE(
      Shows(run, "\n  verschlüssele    brief.txt nach ziel..  [           54 Bytes ]  2/2\n"))
      << run.output;
  EXPECT_TRUE(
      Shows(run, "\n  verschlüssele " + longName + " nach ziel..  [           54 Bytes ]  1/2\n"))
      << run.output;
}

TEST(CryptEndToEnd, StampChecksumsAndSecondEncryption) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  // The first entry is the access time, the second the modification time; the latter is what /m
  // has to carry over to the new file.
  const timespec stamp[2] = {{946684800, 0}, {946684800, 0}};  // 1 January 2000
  ASSERT_EQ(utimensat(AT_FDCWD, (work / "brief.txt").c_str(), stamp, 0), 0);
  RunVk({"e", "/n", "/m", "/pGeheimnis", "brief.txt"}, work.path());
  struct stat after;
  ASSERT_EQ(stat((work / "brief.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 946684800);
  const std::string once = ReadFileBytes(work / "brief.txt");
  ASSERT_TRUE(IsEncrypted(once));

  // Refused a second time unless /f; then it is the body of a new file.
  const VkRun refused = RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(refused, "Datei ist bereits verschlüsselt.")) << refused.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), once);
  RunVk({"e", "/n", "/f", "/pAnderes", "brief.txt"}, work.path());
  // The whole encrypted file, header included, is now the body: 87 bytes are padded to 88, and
  // with the new header that makes 119.
  EXPECT_EQ(ReadFileBytes(work / "brief.txt").size(), 31 + (once.size() + 7) / 8 * 8);
  RunVk({"d", "/n", "/pAnderes", "brief.txt"}, work.path());
  // One decryption takes off the outer layer only, leaving the file still encrypted under the
  // first password.
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), once);

  // /c takes what a wrong password gives.
  const VkRun ignored = RunVk({"d", "/n", "/c", "/pFalsch", "brief.txt"}, work.path());
  EXPECT_EQ(ignored.exitCode, 1);
  EXPECT_FALSE(Shows(ignored, "PRÜFSUMMENFEHLER")) << ignored.output;
  const std::string garbled = ReadFileBytes(work / "brief.txt");
  // The size is the true 54 and not the padded 56: the length comes out right even under a wrong
  // password, and only the contents are garbage.
  EXPECT_EQ(garbled.size(), Letter.size());
  EXPECT_NE(garbled, Letter);
}

// The chaining blocks of a folder's encryption and the check keys of its
// decryption come from the kernel in bulk, not with a system call of
// their own for each file; every file's are still its own.
std::string NumberedName(int i) {
  // The .txt ending matters: the pattern of the run below picks these files by it and so passes
  // over trace.log in the same folder.
  std::string name(1, 'f');
  name += std::to_string(i);
  name += ".txt";
  return name;
}

TEST(CryptEndToEnd, AFolderDrawsItsRandomBytesInBulk) {
  if (RunCommand("command -v strace >/dev/null").exitCode != 0)
    GTEST_SKIP() << "needs strace (scripts/deps.sh test installs it)";
  // The expected message below spells out this 40, so the two must change together.
  constexpr int Files = 40;
  TempDir work;
  for (int i = 0; i < Files; ++i) WriteFileBytes(work / NumberedName(i), Letter);
  std::vector<std::string> headers;
  for (const char* mode : {"e", "d"}) {
    SCOPED_TRACE(mode);
    // -f follows the program's threads too, so that no call goes uncounted. Leak detection is off
    // because it does not work under a tracer and would fail a sanitizer build.
    const VkRun run =
        RunCommand("cd '" + work.path() +
                   "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o trace.log "
                   "-e trace=getrandom '" +
                   ProgramCopy() + "' " + mode + " /n /pGeheimnis '*.txt' </dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Shows(run, "davon 40 erfolgreich.")) << run.output;
    const std::string trace = ReadFileBytes(work / "trace.log");
    int calls = 0;
    // Stepping on by one finds the next call. Where strace splits a call in two, the resumed part
    // has no bracket right after the name, so it counts once.
    for (std::size_t at = 0; (at = trace.find("getrandom(", at)) != std::string::npos; ++at)
      ++calls;
    EXPECT_LE(calls, 4) << trace;
    // Headers are taken in the encrypting round only, before the next round turns the files back
    // into plain text.
    for (int i = 0; mode[0] == 'e' && i < Files; ++i)
      headers.push_back(ReadFileBytes(work / NumberedName(i)).substr(0, 31));
  }
  std::sort(headers.begin(), headers.end());
  // Sorting brings equal headers side by side, so any pair shows up here. All files have the same
  // contents and password, so what sets their headers apart must be drawn for each file.
  EXPECT_EQ(std::adjacent_find(headers.begin(), headers.end()), headers.end());
  EXPECT_EQ(ReadFileBytes(work / "f7.txt"), Letter);
}

}  // namespace
