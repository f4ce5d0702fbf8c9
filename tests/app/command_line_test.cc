#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/batch_fixture.h"
#include "app/run_settings.h"
#include "app/stream_run.h"
#include "support/screen_console.h"

namespace {

std::string PasswordOf(const PasswordText& p) {
  return std::string(reinterpret_cast<const char*>(p.Chars), p.Length);
}

struct ParseCase {
  std::vector<std::string> args;
  int firstFileArg;
  std::string lastLine;  // the last line written
  std::function<bool(const RunSettings&, const PasswordText&)> holds;
};

const std::string Long56(56, 'k');

const ParseCase Cases[] = {
    {{"E", "/A", "datei.txt"},
     3,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) { return s.Mode == RunMode::Encrypt && s.ConfirmEach; }},
    {{"e", "/a", "/u"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) { return s.SoundOff; }},
    {{"e", "datei.txt", "/a"},
     2,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) { return !s.ConfirmEach; }},
    {{"D", "/DX:", "-m", "x.txt"},
     4,
     "Entschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) {
       return s.Mode == RunMode::Decrypt && s.TargetDir == "X:/" && s.TargetDirGiven &&
              s.KeepDateTime;
     }},
    {{"Verbose", "x"},
     2,
     "Anzeigemodus aktiviert.",
     [](auto& s, auto&) { return s.Mode == RunMode::Status; }},
    {{"-d", "x"}, 0, "", nullptr},
    {{"x", "datei.txt"}, 0, "", nullptr},
    {{"e", "/d", "/d/tmp/out/", "x"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) { return s.TargetDir == "/tmp/out/"; }},
    {{"e", "/d/a", "/d/b", "x"}, 0, "Mehrere Zielverzeichnisse deklariert.", nullptr},
    {{"e", "/z", "x"}, 0, "Unbekannte Option '/z' !", nullptr},
    {{"e", "/", "x"}, 0, "Unbekannte Option '/' !", nullptr},
    {{"e", "/z\n\rx", "x"}, 0, "Unbekannte Option '/z??x' !", nullptr},
    {{"e", "/?", "/am", "x"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s, auto&) { return s.ConfirmEach; }},
    {{"e", "/s", "x"}, 3, "", [](auto& s, auto&) { return s.Echo == PasswordEcho::Stars; }},
    {{"e", "/s0", "x"}, 3, "", [](auto& s, auto&) { return s.Echo == PasswordEcho::Shown; }},
    {{"e", "/S2", "x"}, 3, "", [](auto& s, auto&) { return s.Echo == PasswordEcho::Hidden; }},
    {{"e", "/s7", "x"}, 3, "", [](auto& s, auto&) { return s.Echo == PasswordEcho::Stars; }},
    {{"e", "/o", "x"},
     3,
     "",
     [](auto& s, auto&) { return s.WipeSource && !s.WipeRandom && s.WipePasses == 1; }},
    {{"e", "/or", "x"}, 3, "", [](auto& s, auto&) { return s.WipeRandom && s.WipePasses == 1; }},
    {{"e", "/o7", "x"}, 3, "", [](auto& s, auto&) { return !s.WipeRandom && s.WipePasses == 7; }},
    {{"e", "/OR7", "x"}, 3, "", [](auto& s, auto&) { return s.WipeRandom && s.WipePasses == 7; }},
    {{"e", "/o0", "x"}, 3, "", [](auto& s, auto&) { return s.WipePasses == 1; }},
    {{"e", "/o12", "x"}, 3, "", [](auto& s, auto&) { return !s.WipeRandom && s.WipePasses == 1; }},
    {{"e", "/or12", "x"}, 3, "", [](auto& s, auto&) { return !s.WipeRandom && s.WipePasses == 1; }},
    {{"e", "/or9", "x"}, 3, "", [](auto& s, auto&) { return s.WipeRandom && s.WipePasses == 9; }},
    {{"e", "/c", "/f", "/l", "/n", "/r", "/t", "/x", "/y", "x"},
     10,
     "",
     [](auto& s, auto&) {
       return s.IgnoreChecksums && s.SkipStatusCheck && !s.NoScroll && !s.StartConfirm &&
              s.WriteReport && !s.KeepSources && s.OldFormat && s.SaveSettings;
     }},
    {{"e", "/p123", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/p", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/pGehe", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Gehe"; }},
    {{"e", "/p" + Long56, "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == Long56; }},
    {{"e", "/p" + Long56 + "k", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/p\"Blaue", "Stunde", "!\"", "x"},
     5,
     "",
     [](auto& s, auto& password) {
       return PasswordOf(password) == "Blaue Stunde !" && s.PasswordGiven;
     }},
    {{"e", "/p\"Blaue\"", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Blaue"; }},
    {{"e", "/p\"Einwort\""},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Einwort"; }},
    {{"e", "/p\"Blaue", "Stunde"}, 0, "Unvollständige Passworddefinition ('\"' fehlt).", nullptr},
    {{"e", "/p\"\"", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/pGeheim", "/pAnders", "x"}, 0, "Sie haben mehr als ein Password deklariert.", nullptr},
    // The shell has removed the quotes and kept the blanks: one argument.
    {{"e", "/pBlaue  Stunde !", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Blaue  Stunde !"; }},
    // Umlauts become the code page 437 bytes of the original key.
    {{"e", "/pGrüße", "x"},
     3,
     "",
     [](auto&, auto& password) {
       return PasswordOf(password) ==
              "Gr\x81\xE1"
              "e";
     }},
    {{"e", "/pSchlüssel€", "x"},
     0,
     "Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.",
     nullptr},
    // Additions of this system: "--" ends the options; an absolute path
    // is a file, while an option with a "/" in its value stays an option.
    {{"e", "--", "/a"}, 3, "", [](auto& s, auto&) { return !s.ConfirmEach; }},
    {{"e", "/a", "--"}, 4, "", nullptr},
    {{"e", "/tmp/brief.txt"}, 2, "", [](auto& s, auto&) { return s.KeepSources; }},
    {{"e", "/d/tmp/out", "x"}, 3, "", [](auto& s, auto&) { return s.TargetDir == "/tmp/out/"; }},
    // A path is never an option, whether its directory exists or not: only
    // /d and /p may hold a "/" in their value.
    {{"d", "/cdrom/missing/file.txt"}, 2, "", [](auto& s, auto&) { return !s.IgnoreChecksums; }},
    {{"e", "/tmp/nothere/report.txt"}, 2, "", [](auto& s, auto&) { return s.KeepSources; }},
    {{"e", "/tmp/report.txt"}, 2, "", [](auto& s, auto&) { return s.KeepSources; }},
    {{"e", "/opt/missing/x", "/or7/x"}, 2, "", [](auto& s, auto&) { return !s.WipeSource; }},
    {{"e", "/archiv/a.txt"}, 2, "", [](auto& s, auto&) { return !s.ConfirmEach; }},
    {{"e", "/xfer/missing/a"}, 2, "", [](auto& s, auto&) { return !s.OldFormat; }},
    {{"e", "-x/y", "/z/a"}, 2, "", [](auto& s, auto&) { return !s.OldFormat; }},
    {{"e", "/photos/missing/a.jpg", "x"},
     2,
     "",
     [](auto& s, auto& password) { return !s.PasswordGiven && password.Length == 0; }},
    {{"e", "/proc/self/x"}, 2, "", [](auto& s, auto&) { return !s.PasswordGiven; }},
    {{"e", "-photos/2019/a.jpg", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "hotos/2019/a.jpg"; }},
    // /d keeps its rule: a file when its directory part exists.
    {{"e", "/dev/missing/x", "y"},
     3,
     "",
     [](auto& s, auto&) { return s.TargetDir == "ev/missing/x/"; }},
    {{"e", "/dev/null"}, 2, "", [](auto& s, auto&) { return !s.TargetDirGiven; }},
    // Well-formed options keep the characters they ignore.
    {{"e", "/cx", "/tt", "/ar", "/x5", "x"},
     6,
     "",
     [](auto& s, auto&) {
       return s.IgnoreChecksums && !s.KeepSources && s.ConfirmEach && s.OldFormat;
     }},
};

TEST(ParseCommandLine, TableOfCommandLines) {
  for (const ParseCase& c : Cases) {
    ScopedScreen screen;
    RunSettings settings;
    PasswordText password{};
    Arguments args(c.args);
    std::string line = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) line += " " + c.args[i];
    SCOPED_TRACE("vk " + line);
    EXPECT_EQ(ParseCommandLine(args.Line(), settings, password), c.firstFileArg);
    const std::string text = screen->Text();
    const std::size_t cut = text.rfind('\n', text.size() - 2);
    const std::string last =
        text.empty() ? "" : text.substr(cut == std::string::npos ? 0 : cut + 1);
    if (!c.lastLine.empty()) {
      EXPECT_EQ(last, c.lastLine + "\n");
    }
    if (c.holds) {
      EXPECT_TRUE(c.holds(settings, password));
    }
  }
}

TEST(ParseCommandLine, ModeLineComesBeforeAnOptionError) {
  ScopedScreen screen;
  RunSettings settings;
  PasswordText password{};
  Arguments args({"d", "/q", "x"});
  EXPECT_EQ(ParseCommandLine(args.Line(), settings, password), 0);
  EXPECT_EQ(screen->Text(), "Entschlüsselungsmodus aktiviert.\nUnbekannte Option '/q' !\n");
}

TEST(ParseCommandLine, PasswordIsWipedFromTheArgumentMemory) {
  ScopedScreen screen;
  RunSettings settings;
  PasswordText password{};
  Arguments args({"e", "/p\"Blaue", "Stunde\"", "x"});
  EXPECT_EQ(ParseCommandLine(args.Line(), settings, password), 4);
  EXPECT_EQ(ArgumentAt(args.Line(), 2), "/p");
  EXPECT_EQ(ArgumentAt(args.Line(), 3), "");
  EXPECT_EQ(ArgumentAt(args.Line(), 4), "x");
  EXPECT_EQ(PasswordOf(password), "Blaue Stunde");
}

// The screen is moved off standard output before the line is parsed: the
// two must agree on --stdout, or the screen would mix with the data.
TEST(WantsStdout, AgreesWithTheParser) {
  const std::vector<std::vector<std::string>> lines = {
      {"d", "/n", "--stdout", "x"},
      {"d", "/p\"abcd", "efgh\"", "--stdout", "x"},
      {"d", "-P\"abcd", "--stdout", "efgh\"", "x"},
      {"d", "/p\"abcd\"", "--stdout", "x"},
      {"d", "/p\"", "--stdout\"", "x"},
      {"d", "x", "--stdout"},
      {"d", "--", "--stdout"},
  };
  for (const std::vector<std::string>& line : lines) {
    std::string text;
    for (const std::string& arg : line) text += " " + arg;
    SCOPED_TRACE(text);
    ScopedScreen screen;
    RunSettings settings;
    PasswordText password{};
    Arguments args(line);
    const bool wanted = WantsStdout(args.Line().Count + 1, args.Line().Values);
    (void)ParseCommandLine(args.Line(), settings, password);
    EXPECT_EQ(wanted, settings.ReadOnly == ReadOnlyRun::ToStdout);
  }
}

TEST(HelpRequested, OnlyASingleQuestionOption) {
  const struct {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"/?"}, true}, {{"-?"}, true},       {{"/?x"}, true}, {{"/"}, false},
      {{"?"}, false}, {{"e", "/?"}, false}, {{"/h"}, false},
  };
  for (const auto& c : cases) {
    ScopedScreen screen;
    Arguments args(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(HelpRequested(args.Line()), c.help);
    EXPECT_EQ(screen->Text().find("VERWENDUNG") != std::string::npos, c.help);
  }
}

TEST(ArgumentAt, PastTheLastIsEmpty) {
  Arguments args({"e", "x"});
  EXPECT_EQ(args.Line().Count, 2);
  EXPECT_EQ(ArgumentAt(args.Line(), 2), "x");
  EXPECT_EQ(ArgumentAt(args.Line(), 3), "");
}

}  // namespace
