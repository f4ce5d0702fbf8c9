#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "support/screen_console.h"

namespace {

// argv as the shell hands it over, in writable memory like the real one.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : store_(std::move(args)) {
    store_.insert(store_.begin(), "vk");
    for (std::string& s : store_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    SetArguments(static_cast<int>(store_.size()), pointers_.data());
  }
  const std::string& operator[](int i) const { return store_[i]; }

 private:
  std::vector<std::string> store_;
  std::vector<char*> pointers_;
};

std::string PasswordOf(const RunSettingsRecord& s) {
  return std::string(reinterpret_cast<const char*>(s.Password.Chars), s.Password.Length);
}

struct ParseCase {
  std::vector<std::string> args;
  int firstFileArg;
  std::string lastLine;  // the last line written
  std::function<bool(const RunSettingsRecord&)> holds;
};

const std::string Long56(56, 'k');

const ParseCase Cases[] = {
    {{"E", "/A", "datei.txt"},
     3,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s) { return s.Mode == ModeEncrypt && s.ConfirmEach == 1; }},
    {{"e", "/a", "/u"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s) { return s.SoundOff == 1; }},
    {{"e", "datei.txt", "/a"},
     2,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s) { return s.ConfirmEach == 0; }},
    {{"D", "/DX:", "-m", "x.txt"},
     4,
     "Entschlüsselungsmodus aktiviert.",
     [](auto& s) {
       return s.Mode == ModeDecrypt && s.TargetDir == "X:/" && s.TargetDirGiven == 1 &&
              s.KeepDateTime == 1;
     }},
    {{"Verbose", "x"}, 2, "Anzeigemodus aktiviert.", [](auto& s) { return s.Mode == ModeStatus; }},
    {{"-d", "x"}, 0, "", nullptr},
    {{"x", "datei.txt"}, 0, "", nullptr},
    {{"e", "/d", "/d/tmp/out/", "x"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s) { return s.TargetDir == "/tmp/out/"; }},
    {{"e", "/d/a", "/d/b", "x"}, 0, "Mehrere Zielverzeichnisse deklariert.", nullptr},
    {{"e", "/z", "x"}, 0, "Unbekannte Option '/z' !", nullptr},
    {{"e", "/", "x"}, 0, "Unbekannte Option '/' !", nullptr},
    {{"e", "/z\n\rx", "x"}, 0, "Unbekannte Option '/z??x' !", nullptr},
    {{"e", "/?", "/am", "x"},
     4,
     "Verschlüsselungsmodus aktiviert.",
     [](auto& s) { return s.ConfirmEach == 1; }},
    {{"e", "/s", "x"}, 3, "", [](auto& s) { return s.PasswordEcho == 1; }},
    {{"e", "/s0", "x"}, 3, "", [](auto& s) { return s.PasswordEcho == 0; }},
    {{"e", "/S2", "x"}, 3, "", [](auto& s) { return s.PasswordEcho == 2; }},
    {{"e", "/s7", "x"}, 3, "", [](auto& s) { return s.PasswordEcho == 1; }},
    {{"e", "/o", "x"},
     3,
     "",
     [](auto& s) { return s.WipeSource == 1 && s.WipeRandom == 0 && s.WipePasses == 1; }},
    {{"e", "/or", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 1 && s.WipePasses == 1; }},
    {{"e", "/o7", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 0 && s.WipePasses == 7; }},
    {{"e", "/OR7", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 1 && s.WipePasses == 7; }},
    {{"e", "/o0", "x"}, 3, "", [](auto& s) { return s.WipePasses == 1; }},
    {{"e", "/o12", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 0 && s.WipePasses == 1; }},
    {{"e", "/or12", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 0 && s.WipePasses == 1; }},
    {{"e", "/or9", "x"}, 3, "", [](auto& s) { return s.WipeRandom == 1 && s.WipePasses == 9; }},
    {{"e", "/c", "/f", "/l", "/n", "/r", "/t", "/x", "/y", "x"},
     10,
     "",
     [](auto& s) {
       return s.IgnoreChecksums == 1 && s.SkipStatusCheck == 1 && s.NoScroll == 0 &&
              s.StartConfirm == 0 && s.WriteReport == 1 && s.KeepSources == 0 && s.OldFormat == 1 &&
              s.SaveSettings == 1;
     }},
    {{"e", "/p123", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/p", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/pGehe", "x"}, 3, "", [](auto& s) { return PasswordOf(s) == "Gehe"; }},
    {{"e", "/p" + Long56, "x"}, 3, "", [](auto& s) { return PasswordOf(s) == Long56; }},
    {{"e", "/p" + Long56 + "k", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/p\"Blaue", "Stunde", "!\"", "x"},
     5,
     "",
     [](auto& s) { return PasswordOf(s) == "Blaue Stunde !" && s.PasswordGiven == 1; }},
    {{"e", "/p\"Blaue\"", "x"}, 3, "", [](auto& s) { return PasswordOf(s) == "Blaue"; }},
    {{"e", "/p\"Einwort\""}, 3, "", [](auto& s) { return PasswordOf(s) == "Einwort"; }},
    {{"e", "/p\"Blaue", "Stunde"}, 0, "Unvollständige Passworddefinition ('\"' fehlt).", nullptr},
    {{"e", "/p\"\"", "x"}, 0, "Ungültige Passwortgröße (4..56) !", nullptr},
    {{"e", "/pGeheim", "/pAnders", "x"}, 0, "Sie haben mehr als ein Password deklariert.", nullptr},
    // The shell has removed the quotes and kept the blanks: one argument.
    {{"e", "/pBlaue  Stunde !", "x"},
     3,
     "",
     [](auto& s) { return PasswordOf(s) == "Blaue  Stunde !"; }},
    // Umlauts become the code page 437 bytes of the original key.
    {{"e", "/pGrüße", "x"},
     3,
     "",
     [](auto& s) {
       return PasswordOf(s) ==
              "Gr\x81\xE1"
              "e";
     }},
    {{"e", "/pSchlüssel€", "x"},
     0,
     "Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.",
     nullptr},
    // Additions of this system: "--" ends the options; an absolute path
    // is a file, while an option with a "/" in its value stays an option.
    {{"e", "--", "/a"}, 3, "", [](auto& s) { return s.ConfirmEach == 0; }},
    {{"e", "/a", "--"}, 4, "", nullptr},
    {{"e", "/tmp/brief.txt"}, 2, "", [](auto& s) { return s.KeepSources == 1; }},
    {{"e", "/d/tmp/out", "x"}, 3, "", [](auto& s) { return s.TargetDir == "/tmp/out/"; }},
};

TEST(ParseCommandLine, TableOfCommandLines) {
  for (const ParseCase& c : Cases) {
    ScopedScreen screen;
    SetDefaultSettings();
    RunSettings.Password = {};
    Arguments args(c.args);
    std::string line = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) line += " " + c.args[i];
    SCOPED_TRACE("vk " + line);
    EXPECT_EQ(ParseCommandLine(), c.firstFileArg);
    const std::string text = screen->Text();
    const std::size_t cut = text.rfind('\n', text.size() - 2);
    const std::string last =
        text.empty() ? "" : text.substr(cut == std::string::npos ? 0 : cut + 1);
    if (!c.lastLine.empty()) {
      EXPECT_EQ(last, c.lastLine + "\n");
    }
    if (c.holds) {
      EXPECT_TRUE(c.holds(RunSettings));
    }
  }
}

TEST(ParseCommandLine, ModeLineComesBeforeAnOptionError) {
  ScopedScreen screen;
  SetDefaultSettings();
  Arguments args({"d", "/q", "x"});
  EXPECT_EQ(ParseCommandLine(), 0);
  EXPECT_EQ(screen->Text(), "Entschlüsselungsmodus aktiviert.\nUnbekannte Option '/q' !\n");
}

TEST(ParseCommandLine, PasswordIsWipedFromTheArgumentMemory) {
  ScopedScreen screen;
  SetDefaultSettings();
  RunSettings.Password = {};
  Arguments args({"e", "/p\"Blaue", "Stunde\"", "x"});
  EXPECT_EQ(ParseCommandLine(), 4);
  EXPECT_EQ(ArgumentAt(2), "/p");
  EXPECT_EQ(ArgumentAt(3), "");
  EXPECT_EQ(ArgumentAt(4), "x");
  EXPECT_EQ(PasswordOf(RunSettings), "Blaue Stunde");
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
    EXPECT_EQ(HelpRequested(), c.help);
    EXPECT_EQ(screen->Text().find("VERWENDUNG") != std::string::npos, c.help);
  }
}

TEST(ArgumentAt, PastTheLastIsEmpty) {
  Arguments args({"e", "x"});
  EXPECT_EQ(ArgumentCount(), 2);
  EXPECT_EQ(ArgumentAt(2), "x");
  EXPECT_EQ(ArgumentAt(3), "");
}

}  // namespace
