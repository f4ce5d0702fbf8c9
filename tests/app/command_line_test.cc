#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/argument_scrub.h"
#include "app/arguments.h"
#include "app/line_checks.h"
#include "app/read_only_run.h"
#include "app/run_settings.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/screen_console.h"

namespace {

// The directories that the lines' paths name, as a Linux system has
// them, and an empty working directory.
class SystemRoot : public MemoryFileSystem {
 public:
  SystemRoot() {
    EXPECT_EQ(MakeDirectories("/tmp/vktest-memory"), FsError::None);
    EXPECT_EQ(MakeDirectories("/dev"), FsError::None);
    EXPECT_EQ(MakeNullDevice("/dev/null"), FsError::None);
    EXPECT_EQ(SetWorkingDirectory("/tmp/vktest-memory"), FsError::None);
  }
};

// Takes Length bytes of Chars and looks for no terminator, so blanks and code page 437 bytes are
// compared as they are stored.
std::string PasswordOf(const PasswordText& p) {
  return std::string(reinterpret_cast<const char*>(p.Chars), p.Length);
}

ParsedLine Parse(const CommandLine& line, RunSettings& settings, PasswordText& password) {
  SystemRoot fs;
  return ParseCommandLine(line, TokenizeCommandLine(line, fs), fs, settings, password);
}

// The number of the first file argument, one past the last argument when
// there is none, 0 when the line was not accepted.
int FirstFileArg(const ParsedLine& parsed, const CommandLine& line) {
  if (parsed.Verdict != LineVerdict::Accepted) return 0;
  return parsed.FileArgs.empty() ? line.Count + 1 : parsed.FileArgs[0];
}

// One command line and what must hold after it. firstFileArg counts from 1, the mode, as
// FirstFileArg does; an empty lastLine leaves the screen unchecked, and a null holds leaves
// settings and password unchecked.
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
       // "/DX:" holds a directory without a closing slash, and the parser adds one, giving "X:/";
       // "-m" shows that a dash introduces options as a slash does.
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
    // 80 cells: the line fills the last column, unbroken.
    {{"e", "--" + std::string(56, 'q'), "x"},
     0,
     "Unbekannte Option '--" + std::string(56, 'q') + "' !",
     nullptr},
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
    // The shell has removed the quotes and kept the blanks in one argument:
    // a run of blanks and tabs reads as one blank, as the DOS version's
    // split of its command tail read it.
    {{"e", "/pBlaue  Stunde !", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Blaue Stunde !"; }},
    {{"e", "/p\"Blaue \t Stunde\t!\"", "x"},
     3,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == "Blaue Stunde !"; }},
    {{"e", "/p\"  Blaue", "Stunde  \""},
     4,
     "",
     [](auto&, auto& password) { return PasswordOf(password) == " Blaue Stunde "; }},
    // Umlauts become the code page 437 bytes of the key typed in the DOS version.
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
    EXPECT_EQ(FirstFileArg(Parse(args.Line(), settings, password), args.Line()), c.firstFileArg);
    const std::string text = screen->Text();
    // The search starts before the final newline, or it would find that one. For "A\nB\n", size 4,
    // it starts at index 2, finds index 1, and the text from index 2 on is "B\n". A single line
    // gives npos and is taken whole.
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
  EXPECT_EQ(Parse(args.Line(), settings, password).Verdict, LineVerdict::Rejected);
  EXPECT_EQ(screen->Text(), "Entschlüsselungsmodus aktiviert.\nUnbekannte Option '/q' !\n");
}

TEST(ParseCommandLine, PasswordIsWipedFromTheArgumentMemory) {
  ScopedScreen screen;
  RunSettings settings;
  PasswordText password{};
  Arguments args({"e", "/p\"Blaue", "Stunde\"", "x"});
  // FileArgs still names argument 4: the wiped arguments keep their places, so numbers found
  // before the wipe remain valid after it.
  EXPECT_EQ(Parse(args.Line(), settings, password).FileArgs, std::vector<int>{4});
  EXPECT_EQ(ArgumentAt(args.Line(), 2), "/p");
  EXPECT_EQ(ArgumentAt(args.Line(), 3), "");
  EXPECT_EQ(ArgumentAt(args.Line(), 4), "x");
  EXPECT_EQ(PasswordOf(password), "Blaue Stunde");
}

// argv in one block of memory, as the system lays it out.
class ArgumentArea {
 public:
  // Lays the strings end to end, each with its NUL, and keeps offsets first: bytes_ may move while
  // it grows, so addresses are taken only once it is complete. For {"vk", "d", "x"} the offsets
  // are 0, 3 and 5.
  explicit ArgumentArea(const std::vector<std::string>& args) {
    std::vector<std::size_t> starts;
    for (const std::string& arg : args) {
      starts.push_back(bytes_.size());
      bytes_.insert(bytes_.end(), arg.begin(), arg.end());
      bytes_.push_back('\0');
    }
    for (std::size_t start : starts) argv_.push_back(bytes_.data() + start);
    argv_.push_back(nullptr);
  }
  // Counts the program's name but not the closing null pointer, like main's argc; a CommandLine
  // counts one fewer.
  int Count() const { return static_cast<int>(argv_.size()) - 1; }
  char** Values() { return argv_.data(); }
  // What the process list shows: the area with its NULs as blanks.
  std::string Shown() const {
    std::string text(bytes_.begin(), bytes_.end());
    for (char& c : text)
      if (c == '\0') c = ' ';
    // Cutting blanks at the end hides what the scrub cleared behind the last argument; a gap left
    // between arguments would still show as extra blanks. An all-blank area gives an empty string,
    // as npos + 1 is 0.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  std::vector<char> bytes_;
  std::vector<char*> argv_;
};

// The scrub of the argument area, the choice of where the screen goes and
// the parser read one set of tokens: every line through all three.
TEST(CommandTokens, OneReadingForTheScrubTheScreenAndTheParser) {
  struct Case {
    std::vector<std::string> args;
    LineVerdict verdict;
    std::vector<std::string> files;
    ReadOnlyRun readOnly;
    std::string shown;         // the argument area after the program's name
    const char* refusal = "";  // for Refused: the line's text
  };
  using enum LineVerdict;
  using enum ReadOnlyRun;
  const Case cases[] = {
      {{"d", "/n", "--stdout", "x"}, Accepted, {"x"}, ToStdout, "d /n --stdout x"},
      {{"d", "/p\"abcd", "efgh\"", "--stdout", "x"}, Accepted, {"x"}, ToStdout, "d --stdout x"},
      {{"d", "-P\"abcd", "--stdout", "efgh\"", "x"}, Accepted, {"x"}, Off, "d x"},
      {{"d", "/p\"abcd\"", "--stdout", "x"}, Accepted, {"x"}, ToStdout, "d --stdout x"},
      {{"d", "/p\"", "--stdout\"", "x"}, Accepted, {"x"}, Off, "d x"},
      // Long options count after the file names too, up to "--".
      {{"d", "x", "--stdout"}, Accepted, {"x"}, ToStdout, "d x --stdout"},
      {{"d", "/n", "/pgeheim", "/srv/daten/a.txt", "--stdout"},
       Accepted,
       {"/srv/daten/a.txt"},
       ToStdout,
       "d /n /srv/daten/a.txt --stdout"},
      {{"d", "a.txt", "--test", "b.txt"},
       Accepted,
       {"a.txt", "b.txt"},
       Test,
       "d a.txt --test b.txt"},
      {{"d", "x", "--tar"}, Accepted, {"x"}, ToTar, "d x --tar"},
      {{"d", "--", "--stdout"}, Accepted, {"--stdout"}, Off, "d -- --stdout"},
      {{"d", "x", "--", "--test", "/a"}, Accepted, {"x", "--test", "/a"}, Off, "d x -- --test /a"},
      {{"d", "--stdout", "/n", "--test", "x"},
       Refused,
       {},
       ToStdout,
       "d --stdout /n --test x",
       "--stdout und --test"},
      // Rejected lines: the screen follows the tokens all the same.
      {{"x", "--stdout", "f"}, Rejected, {}, ToStdout, "x --stdout f"},
      {{"--stdout", "d", "f"}, Rejected, {}, ToStdout, "--stdout d f"},
      // A password option is hidden wherever it stands, also where the
      // guard refuses it after the file names or the parser never gets to it.
      {{"e", "/n", "f", "/pGeheim99"}, Refused, {}, Off, "e /n f", "'/p...' steht hinter"},
      {{"d", "x", "/p\"Blaue", "Stunde\"", "--stdout"},
       Refused,
       {},
       ToStdout,
       "d x --stdout",
       "'/p...' steht hinter"},
      {{"e", "/z", "/pGeheim99", "f"}, Rejected, {}, Off, "e /z f"},
      {{"/pGeheim99", "e", "f"}, Rejected, {}, Off, "e f"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& arg : c.args) text += " " + arg;
    SCOPED_TRACE(text);
    std::vector<std::string> argv{"vk"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ArgumentArea area(argv);
    CommandLineMemory memory{area.Count(), area.Values()};
    SystemRoot root;
    ArgumentCopy copy;
    const CommandLine line = CopyArguments(memory, copy);
    const CommandTokens tokens = TokenizeCommandLine(line, root);
    HideSecrets(memory, copy, tokens);
    EXPECT_EQ(area.Shown(), "vk " + c.shown);
    EXPECT_EQ(WantsStdout(tokens), c.readOnly == ToStdout || c.readOnly == ToTar);
    ScopedScreen screen;
    RunSettings settings;
    PasswordText password{};
    const ParsedLine parsed = ParseCommandLine(line, tokens, root, settings, password);
    EXPECT_EQ(parsed.Verdict, c.verdict);
    EXPECT_EQ(settings.ReadOnly, c.readOnly);
    std::vector<std::string> files;
    for (int n : parsed.FileArgs) files.emplace_back(ArgumentAt(line, n));
    EXPECT_EQ(files, c.files);
    if (c.verdict == Refused) {
      EXPECT_NE(screen->Text().find(c.refusal), std::string::npos) << screen->Text();
    }
  }
}

// What the argument area hides and what the guard refuses after the file
// names follow one rule, so that nothing the process list hides reaches the
// screen; and no call of the file system, the tokenizer's or the guard's,
// carries a password as a name. A refusal comes after the mode line.
TEST(PasswordRule, OneRuleForTheScrubAndTheGuard) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> secret;  // the hidden arguments, by number
    const char* refusal;      // the line after the mode line; empty: accepted
    const char* here = "";    // a file made here first
  };
  const Case cases[] = {
      {{"e", "/n", "-pGeheim/1", "x"}, {3}, ""},
      {{"e", "/n", "x", "-pGeheim/1"}, {4}, "'-p...' steht hinter"},
      {{"e", "/n", "x", "/pGeheim1"}, {4}, "'/p...' steht hinter"},
      {{"e", "/n", "x", "/p\"Blaue", "Geheim\""}, {4, 5}, "'/p...' steht hinter"},
      {{"e", "/pAnders1", "--", "x", "-pGeheim1"}, {2, 5}, "'-p...' steht hinter"},
      {{"e", "/n", "x", "-pGeheim1"}, {4}, "'-p...' steht hinter", "-pGeheim1"},
      {{"e", "/n", "-pGeheim1", "x"}, {3}, "'-p...' ist Option und Dateiname", "-pGeheim1"},
      // A path is no password, before the file names or after them.
      {{"e", "/n", "/photos/2019/a.jpg"}, {}, ""},
      {{"e", "/n", "x", "/pab/cd"}, {}, ""},
  };
  SystemRoot root;
  FaultFileSystem fs{root};
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& arg : c.args) text += " " + arg;
    SCOPED_TRACE(text);
    (void)root.Remove("-pGeheim1");
    if (*c.here != '\0') {
      ASSERT_EQ(root.WriteFile(c.here, ""), FsError::None);
    }
    Arguments args(c.args);
    fs.Clear();
    const CommandTokens tokens = TokenizeCommandLine(args.Line(), fs);
    std::vector<int> secret;
    for (const CommandToken& token : tokens)
      for (int k = token.First; token.Secret && k <= token.Last; ++k) secret.push_back(k);
    EXPECT_EQ(secret, c.secret);
    ScopedScreen parseScreen;
    PasswordText password{};
    RunSettings parsed;
    const LineVerdict verdict = ParseCommandLine(args.Line(), tokens, fs, parsed, password).Verdict;
    const std::string mode = "Verschlüsselungsmodus aktiviert.\n";
    if (*c.refusal == '\0') {
      EXPECT_EQ(verdict, LineVerdict::Accepted);
      EXPECT_EQ(parseScreen->Text(), mode);
    } else {
      EXPECT_EQ(verdict, LineVerdict::Refused);
      EXPECT_EQ(parseScreen->Text().rfind(mode + c.refusal, 0), 0u) << parseScreen->Text();
    }
    for (const RecordedCall& call : fs.Calls()) {
      EXPECT_EQ(call.Path.find("Geheim"), std::string::npos) << call.Path;
    }
  }
}

// A long option that takes a value takes the next argument, whatever it
// reads as; at the end of the line its value is missing.
TEST(CommandTokens, LongOptionValue) {
  const LongOption withValue[] = {{"--datei", LongOptionId::Test, true}};
  Arguments args({"d", "--datei", "/pX", "a.txt", "--datei"});
  SystemRoot root;
  const CommandTokens tokens = TokenizeCommandLine(args.Line(), root, withValue);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].Kind, TokenKind::Long);
  EXPECT_EQ(tokens[1].Last, 3);
  EXPECT_FALSE(tokens[1].Secret);
  EXPECT_EQ(tokens[2].Kind, TokenKind::File);
  EXPECT_EQ(tokens[2].First, 4);
  EXPECT_EQ(tokens[3].Kind, TokenKind::Long);
  EXPECT_EQ(tokens[3].First, tokens[3].Last);
}

// A target directory that is there but cannot be opened (another user's,
// mode 0700) is refused once, before any file, as one that is not there;
// otherwise every file would fail at its temporary file.
TEST(LineFitsTheDisk, TargetDirectoryThatCannotBeOpened) {
  Arguments args({"e"});
  RunSettings settings;
  settings.TargetDirGiven = true;
  settings.TargetDir = "/tmp/";
  for (const FsError error : {FsError::None, FsError::Access}) {
    SCOPED_TRACE(ErrorName(error));
    ScopedScreen screen;
    SystemRoot root;
    FaultFileSystem fs{root};
    if (error != FsError::None) fs.FailCallsOnPath(FsCall::OpenDirectory, "/tmp", error);
    EXPECT_EQ(LineFitsTheDisk(args.Line(), {}, settings, fs), error == FsError::None);
    EXPECT_EQ(screen->Text(),
              error == FsError::None ? "" : "Kann Zielverzeichnis '/tmp/' nicht öffnen.\n");
  }
}

TEST(ShowUsageIfAsked, OnlyASingleQuestionOption) {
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
    EXPECT_EQ(ShowUsageIfAsked(args.Line()), c.help);
    EXPECT_EQ(screen->Text().find("VERWENDUNG") != std::string::npos, c.help);
  }
}

TEST(ArgumentAt, PastTheLastIsEmpty) {
  Arguments args({"e", "x"});
  EXPECT_EQ(args.Line().Count, 2);
  EXPECT_EQ(ArgumentAt(args.Line(), 2), "x");
  // Argument 3 would be the null pointer that ends argv; the answer must be empty text and not a
  // read through it.
  EXPECT_EQ(ArgumentAt(args.Line(), 3), "");
}

}  // namespace

namespace {

// Plaintext or an archive for the terminal is refused with the commands
// that redirect it, each line within 80 columns.
TEST(ReadOnlyRunAllowed, RefusesTheTerminalAndSaysHowToRedirect) {
  for (const auto& [run, example] :
       {std::pair{ReadOnlyRun::ToStdout,
                  "vk d --stdout DATEI > ZIEL oder vk d --stdout DATEI | less"},
        std::pair{ReadOnlyRun::ToTar,
                  "vk d --tar '*' > ARCHIV.tar oder vk d --tar '*' | tar -tvf -"}}) {
    ScopedScreen screen;
    RunSettings settings;
    settings.Mode = RunMode::Decrypt;
    settings.ReadOnly = run;
    EXPECT_FALSE(ReadOnlyRunAllowed(settings, StandardOutput::Terminal));
    EXPECT_EQ(screen->Text(),
              "Die Ausgabe ginge auf das Terminal - bitte in eine Datei oder ein Programm\n"
              "umleiten, z. B. " +
                  std::string(example) + "\n");
    EXPECT_EQ(screen->Wraps(), 0);
  }
}

}  // namespace
