// The one reading of the command line's words: which argument is the
// mode, an option, a password with its quoted words, a long option, the
// end of the options or a file. The scrub of the argument area, the choice
// of where the screen goes and the parser all work from it, so that they
// cannot disagree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fs/file_system.h"

// How the system writes an absolute path, which decides whether an
// argument that begins with "/" can be a file.
enum class PathSyntax : uint8_t {
  Posix,    // "/home/brief.txt": an argument with a second "/" may be a path
  Windows,  // "C:\", "\\server\share": every argument that begins with "/" is an
            // option, as in DOS ("/n/l" is /n)
};

// The arguments as the shell delivered them (argv, or the system's one
// text split); argument 0 is the program, Count the last argument's number.
struct CommandLine {
  int Count = 0;
  char** Values = nullptr;
  PathSyntax Paths = PathSyntax::Posix;
};

// The upper case of an ASCII letter, any other byte as it is: option and
// mode letters are read in either case.
char Upper(char c);

// Whether c begins an option: "/" as on DOS, or "-".
bool IsIntroducer(char c);

// Argument i, or the empty text past the last one.
std::string_view ArgumentAt(const CommandLine& line, int i);

// Whether arg reads as a password option, /p or -p with its value: the one
// rule for what leaves the argument area and is never shown or looked up.
// Under Posix paths a path such as /photos/a.jpg is none; a password with
// a "/" is -p...
bool ReadsAsPassword(std::string_view arg, PathSyntax paths);

// Whether the password option arg opens quotes that a later word closes:
// its third character is '"', and it does not end in a second one.
bool OpensQuotedPassword(std::string_view arg);

// Whether word, a later word of a quoted password, closes it.
bool ClosesQuotedPassword(std::string_view word);

// The Linux additions to the slash options. Each is recognised anywhere
// before "--", also after the file names.
enum class LongOptionId : uint8_t {
  Stdout,
  Test,
  Tar,
  PlainFiles,
  Recursive,
  Quiet,
  PasswordFile,
  PasswordFd,
  UnixExit,
  Settings,
  Reset,
  Help,
  Version,
};

struct LongOption {
  std::string_view Name;  // as typed, with its "--"
  LongOptionId Id;
  bool TakesValue;                  // the next argument is its value, whatever it reads as
  std::string_view ValueName = {};  // for --help: what the value is
  std::string_view Help = {};       // its line of --help
};

// The long options vk knows: the one table to add to.
std::span<const LongOption> KnownLongOptions();

enum class TokenKind : uint8_t {
  Mode,          // argument 1, the mode letter
  Option,        // a slash option such as /a, -or7 or /dDIR
  Password,      // /p or -p, with the further words of a quoted password
  Long,          // a long option, with its value when it takes one
  EndOfOptions,  // "--": every later argument is a file
  File,          // a file name or pattern
};

struct CommandToken {
  TokenKind Kind;
  int First;                         // its argument's number
  int Last;                          // the last argument it takes: a password's closing word, a
                                     // long option's value; First when its value is missing
  const LongOption* Long = nullptr;  // for Kind Long
  bool Secret = false;               // a password's words: kept out of the argument area
};

using CommandTokens = std::vector<CommandToken>;

// The tokens of every argument from 1 on, in order. Options end at the
// first file argument or at "--"; a path such as /tmp/a.txt is a file,
// not an option (fs tells whether a /d value's directory part exists).
// An argument that reads as a password is secret wherever it stands, with
// the words that close its quotes.
CommandTokens TokenizeCommandLine(const CommandLine& line, FileSystem& fs,
                                  std::span<const LongOption> longOptions = KnownLongOptions());

// Whether the tokens hold the long option id.
bool HasLongOption(const CommandTokens& tokens, LongOptionId id);

// The last token of the long option id (a repeated one overrides the
// earlier), or null.
const CommandToken* FindLongToken(const CommandTokens& tokens, LongOptionId id);
