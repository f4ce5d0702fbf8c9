// The command line as one text, as Windows hands it over: split as the
// DOS version split its command tail, quoted arguments as Windows reads
// them, and the password taken out of every copy of the line.
#include "app/command_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/argument_scrub.h"
#include "app/command_line.h"
#include "platform/cp437.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

std::vector<std::string> Split(std::u16string_view text) {
  std::vector<std::string> texts;
  std::vector<TextSpan> spans;
  SplitCommandText(text, texts, spans);
  return texts;
}

// UTF-16 units as UTF-8, each on its own: for a trace.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) AppendUtf8(out, c);
  return out;
}

std::u16string Utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

TEST(SplitCommandText, WordsAtBlanksQuotesAsWindowsReadsThem) {
  struct Case {
    std::u16string_view text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // The program's name: in quotes up to the next quote, backslashes and all.
      {u"\"C:\\Program Files\\vk\\vk.exe\"e", {"C:\\Program Files\\vk\\vk.exe", "e"}},
      {u"C:\\Tools\\vk.exe\te", {"C:\\Tools\\vk.exe", "e"}},
      {u"", {""}},
      // Words at runs of blanks and tabs; wildcards and slashes as typed.
      {u"vk  e \t/n/l  C:\\DATEN\\*.*  D:/x ", {"vk", "e", "/n/l", "C:\\DATEN\\*.*", "D:/x"}},
      // An argument that begins with a quote: quotes hold blanks and are
      // dropped, up to a blank outside them. /d's value may begin so too.
      {u"vk e \"C:\\Eigene Dateien\"\\*.txt \"a\"b\" c\"",
       {"vk", "e", "C:\\Eigene Dateien\\*.txt", "ab c"}},
      {u"vk e /d\"D:\\Meine Sicherung\" -D\"x\"", {"vk", "e", "/dD:\\Meine Sicherung", "-Dx"}},
      {u"vk \"\" \"unclosed x", {"vk", "", "unclosed x"}},
      // Other words hold their quotes, as DOS read them, so that a stray
      // one never takes a password into a file's name.
      {u"vk e C:\\\"Eigene Dateien\"\\x brief\".txt /pGeheim1",
       {"vk", "e", "C:\\\"Eigene", "Dateien\"\\x", "brief\".txt", "/pGeheim1"}},
      // Backslashes: 2n before a quote are n, 2n+1 are n and a literal
      // quote, any others are as they are.
      {u"vk \"ab\\\"c\" \"\\\\\" d", {"vk", "ab\"c", "\\", "d"}},
      {u"vk \"a\\\\\\b\" \"de fg\"h", {"vk", "a\\\\\\b", "de fgh"}},
      {u"vk \"a\\\\\\\"b c\"", {"vk", "a\\\"b c"}},
      {u"vk \"a\\\\\\\\\"b\" c\" \"d\\", {"vk", "a\\\\b c", "d\\"}},
      // A doubled quote inside quotes is one quote and closes them (where
      // the C runtime since 2008 stays inside).
      {u"vk \"ab\"\" c d", {"vk", "ab\"", "c", "d"}},
      {u"vk \"a\"\"\" b\"", {"vk", "a\" b"}},
      // A backslash before the closing quote escapes it: as in every
      // Windows program, the rest of the line is then the one argument.
      {u"vk d /d\"D:\\Sicherung\\\" *.*", {"vk", "d", "/dD:\\Sicherung\" *.*"}},
      // A password: words up to the next blank, quotes and all, until one
      // closes its quotes, for the password option to join.
      {u"vk e /p\"Blaue  Stunde !\" x", {"vk", "e", "/p\"Blaue", "Stunde", "!\"", "x"}},
      {u"vk e -P\"a \"b c\" \"d e\"", {"vk", "e", "-P\"a", "\"b", "c\"", "d e"}},
      {u"vk e /pab\"c d\" /p\"x\" y", {"vk", "e", "/pab\"c", "d\"", "/p\"x\"", "y"}},
      // Quoted whole, as PowerShell writes it: one argument, and where its
      // quotes stay open the next words close them.
      {u"vk e \"/pBlaue  Stunde !\" x", {"vk", "e", "/pBlaue  Stunde !", "x"}},
      {u"vk e \"/p\\\"Blaue Stunde !\\\"\" \"x y\"", {"vk", "e", "/p\"Blaue Stunde !\"", "x y"}},
      {u"vk e \"/p\\\"Blaue\" Stunde\" x", {"vk", "e", "/p\"Blaue", "Stunde\"", "x"}},
      // UTF-16 to UTF-8: a pair is one character, a lone half kept as its
      // three bytes.
      {u"vk e Gr\u00FC\u00DFe\xD83D\xDE00.txt \xDC00x",
       {"vk", "e", "Gr\u00FC\u00DFe\U0001F600.txt", "\xED\xB0\x80x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(Split(c.text), c.args);
  }
}

// One typed line as each shell hands it over, read by the parser.
struct ReadLine {
  std::vector<std::string> files;
  std::string password;  // as the key's code page 437 bytes
  RunSettings settings;
  std::u16string hidden;  // the text after the scrub, up to its zeros
};

ReadLine ReadText(std::u16string_view given) {
  ReadLine read;
  std::u16string text(given);
  char argv0[] = "vk.exe";  // the C runtime's copy; vk reads the text
  char* argv[] = {argv0, nullptr};
  CommandLineMemory memory{1, argv, text};
  ArgumentCopy copy;
  const CommandLine line = CopyArguments(memory, copy);
  FileSystem& fs = SystemFileSystem();
  const CommandTokens tokens = TokenizeCommandLine(line, fs);
  HideSecrets(memory, copy, tokens);
  read.hidden = text.substr(0, text.find(u'\0'));
  ScopedScreen screen;
  PasswordText password{};
  const ParsedLine parsed = ParseCommandLine(line, tokens, fs, read.settings, password);
  EXPECT_EQ(parsed.Verdict, LineVerdict::Accepted) << screen->Text();
  for (int n : parsed.FileArgs) read.files.emplace_back(ArgumentAt(line, n));
  read.password.assign(reinterpret_cast<const char*>(password.Chars), password.Length);
  return read;
}

// What cmd, PowerShell 5.1 and PowerShell 7 hand vk.exe (the text of
// GetCommandLineW) for the same typed line. cmd passes the line as typed,
// after its own expansion of %...%. PowerShell parses the line itself and
// builds a new one from the values: the program's full path in quotes,
// then each value, in quotes where it holds a blank; 5.1 (and 7.0 to 7.2)
// puts a value in quotes only where a blank stands outside quotes in it,
// and leaves its quotes and backslashes as they are; 7.3 and later (the
// default "Windows" argument passing) quotes a value with a blank or a
// quote and escapes its quotes, and the backslashes before them, as
// CommandLineToArgvW reads them. An empty column: the typed line means
// something else in that shell.
TEST(SplitCommandText, RecordedLinesOfTheShellsReadAsTyped) {
  struct Case {
    const char* typed;
    std::u16string_view cmd, ps5, ps7;
    std::vector<std::string> files;
    std::string password;
    std::string targetDir;
    std::u16string_view hiddenCmd;  // cmd's line after the scrub
  };
  const Case cases[] = {
      {"vk e /n /p\"Blaue Stunde !\" C:\\DATEN\\*.*",
       u"vk e /n /p\"Blaue Stunde !\" C:\\DATEN\\*.*",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pBlaue Stunde !\" C:\\DATEN\\*.*",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pBlaue Stunde !\" C:\\DATEN\\*.*",
       {"C:\\DATEN\\*.*"},
       "Blaue Stunde !",
       "",
       u"vk e /n C:\\DATEN\\*.*"},
      {"vk e /n /p\"Blaue  Stunde !\" brief.txt",
       u"vk e /n /p\"Blaue  Stunde !\" brief.txt",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pBlaue  Stunde !\" brief.txt",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pBlaue  Stunde !\" brief.txt",
       {"brief.txt"},
       "Blaue Stunde !",
       "",
       u"vk e /n brief.txt"},
      {"vk e /n '/p\"Blaue Stunde !\"' brief.txt",
       u"",
       u"\"C:\\Tools\\vk.exe\" e /n /p\"Blaue Stunde !\" brief.txt",
       u"\"C:\\Tools\\vk.exe\" e /n \"/p\\\"Blaue Stunde !\\\"\" brief.txt",
       {"brief.txt"},
       "Blaue Stunde !",
       "",
       u""},
      {"vk e /n \"/pGr\u00FC\u00DFe 1\" \"C:\\Eigene Dateien\\*.txt\"",
       u"vk e /n \"/pGr\u00FC\u00DFe 1\" \"C:\\Eigene Dateien\\*.txt\"",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pGr\u00FC\u00DFe 1\" \"C:\\Eigene Dateien\\*.txt\"",
       u"\"C:\\Tools\\vk.exe\" e /n \"/pGr\u00FC\u00DFe 1\" \"C:\\Eigene Dateien\\*.txt\"",
       {"C:\\Eigene Dateien\\*.txt"},
       "Gr\x81\xE1"
       "e 1",
       "",
       u"vk e /n \"C:\\Eigene Dateien\\*.txt\""},
      {"vk d /n /dD:\\SICHER\\ /pab/cd12 \\\\server\\daten\\*.*",
       u"vk d /n /dD:\\SICHER\\ /pab/cd12 \\\\server\\daten\\*.*",
       u"\"C:\\Tools\\vk.exe\" d /n /dD:\\SICHER\\ /pab/cd12 \\\\server\\daten\\*.*",
       u"\"C:\\Tools\\vk.exe\" d /n /dD:\\SICHER\\ /pab/cd12 \\\\server\\daten\\*.*",
       {"\\\\server\\daten\\*.*"},
       "ab/cd12",
       "D:\\SICHER\\",
       u"vk d /n /dD:\\SICHER\\ \\\\server\\daten\\*.*"},
      {"vk d /n/l /d\"D:\\Meine Sicherung\" *.*",
       u"vk d /n/l /d\"D:\\Meine Sicherung\" *.*",
       u"\"C:\\Tools\\vk.exe\" d /n/l \"/dD:\\Meine Sicherung\" *.*",
       u"\"C:\\Tools\\vk.exe\" d /n/l \"/dD:\\Meine Sicherung\" *.*",
       {"*.*"},
       "",
       "D:\\Meine Sicherung\\",
       u"vk d /n/l /d\"D:\\Meine Sicherung\" *.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const std::u16string_view text : {c.cmd, c.ps5, c.ps7}) {
      if (text.empty()) continue;
      SCOPED_TRACE(Utf8(text));
      const ReadLine read = ReadText(text);
      EXPECT_EQ(read.files, c.files);
      EXPECT_EQ(read.password, c.password);
      EXPECT_EQ(read.settings.PasswordGiven, !c.password.empty());
      EXPECT_EQ(read.settings.TargetDir, c.targetDir);
      EXPECT_FALSE(read.settings.StartConfirm);  // /n, and /n/l is /n: /l is ignored
      EXPECT_TRUE(read.settings.NoScroll);
      if (text == c.cmd) {
        EXPECT_EQ(read.hidden, c.hiddenCmd);
      }
      for (const char16_t* word : {u"Stunde", u"Gr\u00FC", u"cd12"})
        EXPECT_EQ(read.hidden.find(word), std::u16string::npos);
    }
  }
}

// Under Windows paths /d's value ends in a backslash, as in DOS, unless it
// ends in a separator or is a bare drive (that drive's current directory).
TEST(SplitCommandText, TargetDirectoryUnderWindowsPaths) {
  const struct {
    std::u16string_view text;
    std::string targetDir;
  } cases[] = {
      {u"vk d /n /dD: x", "D:"},
      {u"vk d /n /dD:\\SICHER x", "D:\\SICHER\\"},
      {u"vk d /n /dD:/SICHER/ x", "D:/SICHER/"},
      {u"vk d /n /d\\\\server\\share x", "\\\\server\\share\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    EXPECT_EQ(ReadText(c.text).settings.TargetDir, c.targetDir);
  }
}

// The arguments of an ordinary Linux shell for a typed line: printf's
// words, as the shell split and unquoted them.
std::vector<std::string> ShellArguments(const std::string& typed) {
  const VkRun run = RunCommand("printf '%s\\0' " + typed);
  std::vector<std::string> args{"vk"};
  for (std::size_t start = 0; start < run.output.size();) {
    const std::size_t end = run.output.find('\0', start);
    args.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string PasswordOnLinux(const std::vector<std::string>& args) {
  std::vector<std::string> texts(args);
  std::vector<char*> argv;
  for (std::string& arg : texts) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const CommandLine line{static_cast<int>(texts.size()) - 1, argv.data()};
  FileSystem& fs = SystemFileSystem();
  ScopedScreen screen;
  RunSettings settings;
  PasswordText password{};
  EXPECT_EQ(ParseCommandLine(line, TokenizeCommandLine(line, fs), fs, settings, password).Verdict,
            LineVerdict::Accepted)
      << screen->Text();
  return {reinterpret_cast<const char*>(password.Chars), password.Length};
}

// The same command line typed at a Linux shell and in cmd gives the same
// password, and so the same key, whatever blanks its quotes hold.
TEST(SplitCommandText, SameLineSameKeyOnBothSystems) {
  const struct {
    std::string tail;  // after "vk ", typed alike in both
    std::string password;
  } cases[] = {
      {"e /n /p\"Blaue  Stunde !\" brief.txt", "Blaue Stunde !"},
      {"e /n /p\"  Blaue Stunde  \" brief.txt", " Blaue Stunde "},
      {"e /n \"/pBlaue \t Stunde !\" brief.txt", "Blaue Stunde !"},
      {"e /n /pGr\u00FC\u00DFe1 brief.txt",
       "Gr\x81\xE1"
       "e1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::vector<std::string> shell = ShellArguments(c.tail);
    const std::string linux = PasswordOnLinux(shell);
    EXPECT_EQ(linux, c.password);
    EXPECT_EQ(ReadText(Utf16("vk " + c.tail)).password, linux);
  }
}

// With a text, argv and the narrow copy are the C runtime's and the
// system's private copies: cleared whole once a password is on the line,
// while the program's own copy keeps every argument for the parser.
TEST(HideSecrets, TheTextAndEveryOtherCopyOfTheLine) {
  std::u16string text = u"\"C:\\Tools\\vk.exe\" e /p\"Blaue Stunde !\" x.txt";
  std::string narrow = "\"C:\\Tools\\vk.exe\" e /p\"Blaue Stunde !\" x.txt";
  std::vector<std::string> runtime = {"C:\\Tools\\vk.exe", "e", "/pBlaue Stunde !", "x.txt"};
  std::vector<char*> argv;
  for (std::string& arg : runtime) argv.push_back(arg.data());
  CommandLineMemory memory{4, argv.data(), text, narrow};
  ArgumentCopy copy;
  const CommandLine line = CopyArguments(memory, copy);
  EXPECT_EQ(line.Count, 5);
  EXPECT_EQ(line.Paths, PathSyntax::Windows);
  HideSecrets(memory, copy, TokenizeCommandLine(line, SystemFileSystem()));
  const std::u16string kept = u"\"C:\\Tools\\vk.exe\" e x.txt";
  EXPECT_EQ(text, kept + std::u16string(text.size() - kept.size(), u'\0'));
  EXPECT_EQ(narrow, std::string(narrow.size(), '\0'));
  for (const std::string& arg : runtime) EXPECT_EQ(arg, std::string(arg.size(), '\0'));
  EXPECT_EQ(ArgumentAt(line, 2), "/p\"Blaue");
  EXPECT_EQ(ArgumentAt(line, 4), "!\"");

  // No password: nothing is touched.
  std::u16string plain = u"vk e /n x.txt";
  std::string plainArg = "vk";
  char* plainArgv[] = {plainArg.data(), nullptr};
  CommandLineMemory other{1, plainArgv, plain};
  ArgumentCopy otherCopy;
  const CommandLine otherLine = CopyArguments(other, otherCopy);
  HideSecrets(other, otherCopy, TokenizeCommandLine(otherLine, SystemFileSystem()));
  EXPECT_EQ(plain, u"vk e /n x.txt");
  EXPECT_EQ(plainArg, "vk");
}

}  // namespace
