// The password prompts and VK.INI through the real program: input from a
// pipe, and a person typing at a terminal (a pseudo-terminal).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

// Both prompts are 18 columns wide, so their > signs line up on the screen. The 4..56 is the
// accepted password length: the refusal cases below try 3 and 60 characters.
const std::string Prompt = "Passwort (4..56) >";
const std::string Confirm = "bestätigen       >";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PasswordPipe, EncryptReadsTwoLinesWithoutEcho) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo\n");
  const VkRun run = RunVk({"e", "/n", "brief.txt"}, work.path(), "geheim\ngeheim\n");
  // With input from a pipe, a bare line end follows each prompt: neither the password nor the
  // stars and closing < of the terminal appear.
  EXPECT_TRUE(Contains(run.output, Prompt + "\n" + Confirm + "\n\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "geheim"));
  EXPECT_FALSE(Contains(run.output, "Die Passwörter sind nicht gleich."));
  EXPECT_FALSE(Contains(run.output, "Das Passwort ist zu kurz."));
}

TEST(PasswordPipe, DecryptReadsOneLine) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo\n");
  const VkRun run = RunVk({"d", "/n", "brief.txt"}, work.path(), "geheim\n");
  EXPECT_TRUE(Contains(run.output, Prompt + "\n\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, Confirm));
  EXPECT_FALSE(Contains(run.output, "Das Passwort ist zu kurz."));
}

TEST(PasswordPipe, RoundTripWithPipedPasswords) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo Welt\n");
  VkRun run = RunVk({"e", "/n", "brief.txt"}, work.path(), "geheim\ngeheim\n");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // The decrypt steps below mean something only if the file really changed here.
  EXPECT_NE(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");

  run = RunVk({"d", "/n", "brief.txt"}, work.path(), "Geheim\n");
  EXPECT_NE(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");  // case counts

  // This can succeed only if the run with the wrong password left the encrypted file intact.
  run = RunVk({"d", "/n", "brief.txt"}, work.path(), "geheim\n");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n");
}

TEST(PasswordPipe, RefusalsEndTheRunBeforeAnyFile) {
  struct Case {
    const char* mode;
    std::string input;
    std::string message;
  };
  // In mode e a missing second line has its own message and does not count as a mismatch. The case
  // with NUL bytes passes its length, twice 9 bytes = 18, because a string built from a bare
  // literal would stop at the first NUL.
  const std::vector<Case> cases = {
      {"e", "geheim\nGeheim\n", "Die Passwörter sind nicht gleich."},
      {"e", "geheim\n",
       "Die Bestätigung fehlt: zum Verschlüsseln das Passwort in zwei Zeilen geben."},
      // A line gets the checks of /p, with its messages: nothing is dropped or cut.
      {"e", "abc\nabc\n", "Ungültige Passwortgröße (4..56) !"},
      {"d", "", "Kein Passwort erhalten: die Eingabe ist leer."},
      {"e", std::string(60, 'x') + "\n" + std::string(60, 'x') + "\n",
       "Ungültige Passwortgröße (4..56) !"},
      {"d", "pass€word\n", "Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt."},
      {"e", "pass€word\npass€word\n",
       "Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt."},
      // A NUL byte or a cursor key's sequence would end the key early.
      {"e", std::string("ab\0cdefg\nab\0cdefg\n", 18),
       "Das Passwort enthält eine Sondertaste und wird nicht angenommen."},
      {"e", "ab\x1b[Acdef\nab\x1b[Acdef\n",
       "Das Passwort enthält eine Sondertaste und wird nicht angenommen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir work;
    WriteFileBytes(work / "brief.txt", "Hallo\n");
    const VkRun run = RunVk({c.mode, "/n", "brief.txt"}, work.path(), c.input);
    // A refused password ends with 0, whereas a run that handled its one file ends with 1, as in
    // the round trip above.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.output, "\n" + c.message + "\n")) << run.output;
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo\n");
    // One directory entry means that only brief.txt is there: no report and no temporary file was
    // left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
  }
}

TEST(SettingsFileRun, SavedBesideTheProgramAndLoadedFromAnywhere) {
  TempDir program, work, elsewhere;
  // The last argument is the directory the program runs from, kept apart from the working
  // directory to show which of the two gets VK.INI. The settings are handled before the password
  // prompt, so empty input is enough.
  VkRun run = RunVk({"e", "/y", "/u", "/r", "/or3", "/s0", "x"}, work.path(), "", program.path());
  EXPECT_TRUE(Contains(run.output, "Optionen gesichert.\n\n" + Prompt)) << run.output;
  // The length 13 keeps the final zero byte in the expected string. The literal is split because D
  // is a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(ReadFileBytes(program / "VK.INI"), std::string("D\xff"
                                                           "DD\x03\xff"
                                                           "D\xff\xff\xff\xff\xff\x00",
                                                           13));
  EXPECT_FALSE(PathExists(work / "VK.INI"));

  run = RunVk({"e", "x"}, elsewhere.path(), "", program.path());
  EXPECT_TRUE(Contains(run.output, "Vorhergehende Optionen geladen.\n\n" + Prompt)) << run.output;

  // With /y the file is written, never read.
  run = RunVk({"e", "/y", "x"}, work.path(), "", program.path());
  EXPECT_FALSE(Contains(run.output, "Vorhergehende Optionen geladen.")) << run.output;
  // The first byte was D after the first run and is 0xff again, and the fifth went from 0x03 to
  // 0x01: a save replaces the whole file and carries nothing over from the older one.
  EXPECT_EQ(ReadFileBytes(program / "VK.INI"),
            std::string("\xff\xff\xff\xff\x01") + std::string(8, '\xff'));
}

TEST(SettingsFileRun, ShortFileIsIgnoredAndSaveFailureReported) {
  TempDir program, work;
  // One byte short of the 13 that a save writes. Such a file is passed over without any message.
  WriteFileBytes(program / "VK.INI", std::string(12, 'D'));
  VkRun run = RunVk({"e", "x"}, work.path(), "", program.path());
  EXPECT_FALSE(Contains(run.output, "Optionen")) << run.output;
  EXPECT_TRUE(Contains(run.output, Prompt));

  // A directory under the file's name makes the save fail for root too, whom permission bits would
  // not stop.
  fs::remove(program / "VK.INI");
  fs::create_directory(program / "VK.INI");  // nothing can be created there
  run = RunVk({"e", "/y", "x"}, work.path(), "", program.path());
  EXPECT_TRUE(Contains(run.output, "Optionen konnten nicht gesichert werden.\n\n" + Prompt))
      << run.output;
}

// The program at a pseudo-terminal: waits for each prompt, then types its keys.
struct TerminalRun {
  std::string output;
  // Stays -1 when the program did not start or the dialogue broke off, a value no test here
  // expects.
  int exitCode = -1;
};

TerminalRun RunAtTerminal(const std::vector<std::string>& args, const std::string& workDir,
                          const std::vector<std::pair<std::string, std::string>>& dialogue) {
  PtySession vk(args, workDir);
  TerminalRun run;
  if (!vk.Started()) return run;
  bool ok = true;
  for (const auto& [prompt, keys] : dialogue) {
    // The first failed step skips all later ones. Waiting for key mode matters: keys sent earlier
    // would meet the terminal's normal line mode, which echoes them and handles DEL itself.
    ok = ok && vk.ReadUntil(prompt) && vk.WaitForKeyMode() && vk.Type(keys);
  }
  run.exitCode = ok ? vk.Finish() : -1;  // else the session kills it
  run.output = vk.Output();
  return run;
}

// Replays the output on a model screen, so that the tests compare what a person would see and not
// the raw control sequences. Returns the rows from the first one that begins with the given text,
// or none if there is no such row, so callers check the size before indexing.
std::vector<std::string> RowsFrom(const std::string& output, const std::string& first) {
  PtyScreen screen(80);  // the terminal the program was given
  screen.Feed(output);
  std::vector<std::string> rows = screen.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Searching backwards from position 0 can match only at the start of the row.
    if (rows[i].rfind(first, 0) == 0) return {rows.begin() + i, rows.end()};
  }
  return {};
}

TEST(PasswordTerminal, TypedPasswordShowsStarsAndIsConfirmed) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo Welt\n");
  // Backspace arrives as DEL, the cursor-up key as its escape sequence.
  const TerminalRun run = RunAtTerminal({"e", "/n", "brief.txt"}, work.path(),
                                        {{Prompt,
                                          "gehxx\x7f\x7f"
                                          "eim\x1b[A\r"},
                                         {Confirm, "geheim\x1b[A\r"}});
  const std::vector<std::string> rows = RowsFrom(run.output, Prompt);
  ASSERT_GE(rows.size(), 3u) << run.output;
  EXPECT_EQ(rows[0], Prompt + "******<");  // encrypting, the cursor key is not taken
  EXPECT_EQ(rows[1], Confirm + "******<");
  EXPECT_EQ(rows[2], "");
  EXPECT_FALSE(Contains(run.output, "geh")) << run.output;  // the terminal never echoed
  EXPECT_EQ(run.exitCode, 1) << run.output;

  // Decrypting takes the cursor key, and the key ends at its zero.
  const VkRun back = RunVk({"d", "/n", "brief.txt"}, work.path(), "geheim\x1b[A\n");
  // Getting the text back shows that the two x were erased from the key as well, not just from the
  // screen.
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n") << back.output;
}

TEST(PasswordTerminal, EchoModeZeroShowsTheCharacters) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo Welt\n");
  // Encrypting takes the password from a pipe and decrypting from the terminal, so ü and ß, two
  // bytes each in UTF-8, pass through both kinds of input.
  RunVk({"e", "/n", "brief.txt"}, work.path(), "Grüße\nGrüße\n");
  const TerminalRun run =
      RunAtTerminal({"d", "/n", "/s0", "brief.txt"}, work.path(), {{Prompt, "Grüße\r"}});
  const std::vector<std::string> rows = RowsFrom(run.output, Prompt);
  ASSERT_GE(rows.size(), 2u) << run.output;
  EXPECT_EQ(rows[0], Prompt + "Grüße<");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), "Hallo Welt\n") << run.output;
}

TEST(PasswordTerminal, MismatchAtTheTerminal) {
  TempDir work;
  // No brief.txt is created, since the mismatch ends the run before a file is needed.
  const TerminalRun run = RunAtTerminal({"e", "/s2", "brief.txt"}, work.path(),
                                        {{Prompt, "geheim\r"}, {Confirm, "anders\r"}});
  const std::vector<std::string> rows = RowsFrom(run.output, Prompt);
  ASSERT_GE(rows.size(), 4u) << run.output;
  // With /s2 the prompt stays bare: no stars, no characters and not even the closing < of the
  // other modes.
  EXPECT_EQ(rows[0], Prompt);
  EXPECT_EQ(rows[1], Confirm);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Die Passwörter sind nicht gleich.");
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
