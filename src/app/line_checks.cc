#include "app/line_checks.h"

#include <string>
#include <vector>

#include "fs/directory.h"
#include "platform/console.h"
#include "ui/console_routines.h"

namespace {

// "/d" alone before an existing directory's name: the user meant /dNAME,
// and reading it as "no target" would replace the sources in place. A
// password after it is none (and what the parse left of it no name).
bool SpacedTargetDir(const CommandLine& line, const CommandToken& token,
                     const CommandToken* following, FileSystem& fs) {
  const std::string_view arg = ArgumentAt(line, token.First);
  if (token.Kind != TokenKind::Option || arg.size() != 2 || Upper(arg[1]) != 'D' ||
      following == nullptr || following->Secret)
    return false;
  const std::string_view next = ArgumentAt(line, following->First);
  FileInfo info;
  if (next.empty() || fs.StatAt(CurrentDirectory, next, Follow::Yes, info) != FsError::None ||
      !info.Directory)
    return false;
  WriteLine("Zielverzeichnis direkt hinter " + Shown(arg) + " angeben, z. B. " + Shown(arg) +
            Shown(next) + ".");
  return true;
}

// The working directory's names, listed once when a check first needs
// them: an argument is never looked up by its own name, which for a
// password would carry it to an NFS, CIFS or FUSE server and its logs.
class NamesHere {
 public:
  explicit NamesHere(FileSystem& fs) : fs_(fs) {}

  // Whether an entry of any kind has exactly this name.
  bool Hold(std::string_view name) {
    if (!listed_) (void)fs_.List(CurrentDirectory, names_);  // unlisted: nothing is here
    listed_ = true;
    for (const ListedName& entry : names_)
      if (entry.Name == name) return true;
    return false;
  }

 private:
  FileSystem& fs_;
  bool listed_ = false;
  std::vector<ListedName> names_;
};

// Whether arg is /dDIR or -dDIR and DIR a directory that is there.
bool NamesATargetDirThere(std::string_view arg, FileSystem& fs) {
  FileInfo info;
  return arg.size() >= 3 && IsIntroducer(arg[0]) && Upper(arg[1]) == 'D' &&
         fs.StatAt(CurrentDirectory, arg.substr(2), Follow::Yes, info) == FsError::None &&
         info.Directory;
}

// How the argument of token reads two ways, as the end of the line that
// refuses it; empty when it reads one way. An option that is also a
// file's name here: a name such as "-c" that someone left in a shared
// directory would switch an option on for "*". After the file names an
// option is a file name, as the DOS version read it, but for two that were
// surely meant as options: a password, whatever it holds and after "--"
// too, whose search line would show on the screen and in any log of it
// what the process list hides; and before "--" a target directory that is
// there (unless a file of that name is here), without which the files
// would be replaced in place.
std::string_view ReadsTwoWays(const CommandLine& line, const CommandToken& token, bool afterEnd,
                              FileSystem& fs, NamesHere& here) {
  constexpr std::string_view afterTheFiles =
      "' steht hinter den Dateinamen: Optionen vor die Dateinamen setzen.";
  const std::string_view arg = ArgumentAt(line, token.First);
  const bool file = token.Kind == TokenKind::File;
  if (file && token.Secret) return afterTheFiles;
  if (afterEnd || token.Kind == TokenKind::Mode || token.Kind == TokenKind::EndOfOptions) return {};
  if (!file && arg.size() >= 2 && arg[0] == '-' && here.Hold(arg))
    return "' ist Option und Dateiname zugleich: '--' vor die Dateinamen setzen.";
  if (file && NamesATargetDirThere(arg, fs) && !here.Hold(arg)) return afterTheFiles;
  return {};
}

// The target directory, looked for once before any file.
bool TargetDirMissing(const RunSettings& settings, FileSystem& fs) {
  if (!settings.TargetDirGiven || settings.Mode == RunMode::Status) return false;
  // Opened, not only looked up: one that is there but may not be opened
  // (another user's, mode 0700) would fail every file at its VK.TMP.
  Directory dir;
  const FsError error = dir.Open(fs, CurrentDirectory, settings.TargetDir);
  if (error == FsError::None) return false;
  const std::string shown = Shown(settings.TargetDir);
  WriteLine(error == FsError::NotFound || error == FsError::NotDirectory
                ? "Zielverzeichnis '" + shown + "' nicht gefunden."
                : "Kann Zielverzeichnis '" + shown + "' nicht öffnen.");
  return true;
}

}  // namespace

bool ArgumentReadsTwoWays(const CommandLine& line, const CommandTokens& tokens, FileSystem& fs) {
  NamesHere here(fs);
  bool afterEnd = false;
  for (const CommandToken& token : tokens) {
    afterEnd = afterEnd || token.Kind == TokenKind::EndOfOptions;
    const std::string_view refusal = ReadsTwoWays(line, token, afterEnd, fs, here);
    if (refusal.empty()) continue;
    const std::string_view arg = ArgumentAt(line, token.First);
    std::string text = "'";
    text += token.Secret ? Shown(arg.substr(0, 2)) + "..." : Shown(arg);
    text += refusal;
    WriteLine(text);
    return true;
  }
  return false;
}

bool LineFitsTheDisk(const CommandLine& line, const CommandTokens& tokens,
                     const RunSettings& settings, FileSystem& fs) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const CommandToken* following = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    if (SpacedTargetDir(line, tokens[k], following, fs)) return false;
  }
  return !TargetDirMissing(settings, fs);
}
