#include "app/batch_run.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/file_selection.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"
#include "ui/screens.h"

namespace {

// Mode v and the read-only runs leave every file as it is, so a read-only
// one is theirs too: an archive kept read-only can be checked and read.
bool WritesNoFile(const RunSettings& s) {
  return s.Mode == RunMode::Status || s.ReadOnly != ReadOnlyRun::Off;
}

// What stays the same for every file of the run.
struct Batch {
  const BatchContext& Context;
  CryptSettings Crypt;
  FileLineStyle Style;
  ReportFile Report;
  BatchCounts Counts;
  bool LastPattern = false;  // the one being worked on is the last
};

// One pattern's files: their directory, opened once, and where results go.
struct PatternPlace {
  std::string DirText;  // the pattern up to and including its last "/"
  DirHandle Dir = NoHandle;
  DirHandle Output = NoHandle;
  // Below a --recursive pattern's directory with /d: the output is the
  // directory Name in the Parent's output, made with Mode on first use.
  PatternPlace* Parent = nullptr;
  std::string Name;
  uint32_t Mode = 0700;
  bool OwnsOutput = false;
  bool Ordered = false;  // Dir's file system keeps its metadata in order: asked once, for its files
};

// One --recursive pattern's walk.
struct TreeWalk {
  std::string Wildcard;
  uint64_t Device = 0;         // of the pattern's directory: no other file system is entered
  std::vector<FileInfo> Open;  // the directories open above: none is entered twice
  std::vector<FileInfo> Kept;  // the /d directory: its results are never walked into
  bool AnyFound = false;
};

std::string_view ReportSuffix(const BatchContext& context, FileResult result) {
  const RunSettings& settings = context.Settings;
  const RunMode mode = settings.Mode;
  switch (result) {
    case FileResult::Succeeded:
      // A report of --test is evidence of a check, not of a decryption.
      if (settings.ReadOnly == ReadOnlyRun::Test) return " -> in Ordnung (nur geprüft).";
      if (context.Runner != nullptr && context.Runner->TookAsIs())
        return " -> unverschlüsselt ins Archiv übernommen.";
      return mode == RunMode::Encrypt   ? " -> erfolgreich verschlüsselt."
             : mode == RunMode::Decrypt ? " -> erfolgreich entschlüsselt."
                                        : " -> erfolgreich fertig.";
    case FileResult::Declined:
      return " -> DURCH BENUTZER ABGEBROCHEN";
    case FileResult::Aborted:
      return " -> BENUTZERABBRUCH.";
    default:
      return " -> FEHLER";
  }
}

FileResult ProcessFile(Batch& batch, const PatternPlace& pattern, const std::string& name,
                       const std::string& counter, std::string& failed) {
  const BatchContext& c = batch.Context;
  const FilePlace place{pattern.Dir, pattern.Output, name, pattern.Ordered};
  if (c.Settings.Mode == RunMode::Status) {
    std::string reportText;
    const FileResult result = StatusFileLine(c.Fs, place, batch.Style, reportText);
    if (c.Settings.WriteReport) batch.Report.AddText(reportText);
    return result;
  }
  batch.Style.OutputDirText = c.Settings.TargetDirGiven ? c.Settings.TargetDir : pattern.DirText;
  const CryptContext crypt{c.Fs, *c.Key, *c.Workers, c.Buffers, batch.Crypt};
  if (c.Runner != nullptr) return c.Runner->RunFile(crypt, place, batch.Style, counter);
  return c.Settings.Mode == RunMode::Encrypt
             ? EncryptFileLine(crypt, place, batch.Style, counter, failed)
             : DecryptFileLine(crypt, place, batch.Style, counter, failed);
}

// The break step: the run ends here, its report closed without a summary.
FileResult AbortRun(Batch& batch) {
  WriteText("\r\n\r\n");
  WriteLine("BENUTZERABBRUCH.");
  batch.Report.Close();
  return FileResult::Aborted;
}

// failed: what an I/O error hit, after " -> FEHLER", which scripts look for.
void ReportFileLine(Batch& batch, const PatternPlace& pattern, const std::string& name,
                    FileResult result, const std::string& failed = {}) {
  const bool named = result == FileResult::Failed && !failed.empty();
  batch.Report.AddLine(pattern.DirText + name +
                       Blanks(12 - static_cast<int>(CharacterCount(name))) +
                       std::string(ReportSuffix(batch.Context, result)) +
                       (named ? " (" + failed + ")" : std::string()));
}

// One file: the break test, then the fatal test, then the report line. A
// break already pending leaves the file as it is; one that came while
// the operation finished the file still ends the run, but the file
// counts as done, since it was.
FileResult RunFile(Batch& batch, const PatternPlace& pattern, const std::string& name, int i,
                   int count) {
  ++batch.Counts.Processed;  // also files that fail or are declined
  if (BreakPending()) {
    ReportFileLine(batch, pattern, name, FileResult::Aborted);
    return AbortRun(batch);
  }
  const bool toTarget = batch.Context.Settings.TargetDirGiven;
  std::string failed;
  FileResult result = ProcessFile(batch, pattern, name, BatchCounter(i, count, toTarget), failed);
  const bool broken = BreakPending();
  if (broken && result != FileResult::Succeeded) result = FileResult::Aborted;
  if (result == FileResult::Fatal) {
    batch.Report.AddLine("SCHWERER I/O FEHLER AUFGETRETEN.");
    batch.Report.Close();
    return FileResult::Fatal;
  }
  if (result == FileResult::Succeeded) ++batch.Counts.Succeeded;
  ReportFileLine(batch, pattern, name, result, failed);
  return broken || result == FileResult::Aborted ? AbortRun(batch) : result;
}

// The counts and the go-ahead question; false when the user says N.
bool GoAhead(const RunSettings& settings, const FileSelection& selection) {
  const bool status = settings.Mode == RunMode::Status;
  WriteLine("■ " + FormatThousands(selection.Found) + " Dateien gefunden.");
  WriteLine("■ " + FormatThousands(static_cast<int64_t>(selection.Names.size())) +
            " Dateien können bearbeitet werden.");
  if (!status) WriteLine("■ " + FormatThousands(selection.Bytes) + " Bytes zusammen.");
  ShowReadOnlySkipped(selection.ReadOnly);
  ShowHiddenSkipped(selection.Hidden);
  if (!settings.StartConfirm) return true;
  WriteLine(status ? "■ Dateien jetzt anzeigen <j/n> ?" : "■ Bearbeitung jetzt beginnen <j/n> ?");
  return AskYesNo();
}

// The selected files of one pattern; Succeeded when none was Fatal or Aborted.
FileResult RunSelection(Batch& batch, const PatternPlace& pattern, const FileSelection& selection) {
  const int count = static_cast<int>(selection.Names.size());
  batch.Style.NameField = 0;
  for (const std::string& name : selection.Names)
    batch.Style.NameField = std::max(batch.Style.NameField, static_cast<int>(CellCount(name)));
  for (int i = 1; i <= count; ++i) {
    const FileResult result = RunFile(batch, pattern, selection.Names[i - 1], i, count);
    if (result == FileResult::Fatal || result == FileResult::Aborted) return result;
  }
  return FileResult::Succeeded;
}

// What the files of a pattern left without a sync of its own (a delete,
// the name of a result into a target directory, an exchange on a file
// system that keeps its metadata in order) reaches the disk here: once
// for the directory, and once for the target directory, also after a
// break or a fatal end.
void SyncPatternDirs(FileSystem& fs, const PatternPlace& pattern) {
  if (pattern.Dir != NoHandle) (void)fs.SyncDirectory(pattern.Dir);
  if (pattern.Output != pattern.Dir && pattern.Output != NoHandle)
    (void)fs.SyncDirectory(pattern.Output);
}

// One directory's counts, go-ahead and files, then an empty line.
FileResult RunDirectory(Batch& batch, PatternPlace& place, const FileSelection& selection) {
  const RunSettings& s = batch.Context.Settings;
  FileResult result = FileResult::Succeeded;
  batch.Counts.LeftOut += static_cast<int>(selection.ReadOnly.size() + selection.Hidden.size()) +
                          (selection.Found == FoundLimitMarker ? 1 : 0);
  if (selection.Names.empty()) {
    // Files that are there but read-only are named, not "not found".
    if (!selection.ReadOnly.empty()) {
      ShowReadOnlySkipped(selection.ReadOnly);
    } else if (selection.Found != FoundLimitMarker) {
      WriteLine("■ keine Dateien gefunden.");
    }
    ShowHiddenSkipped(selection.Hidden);  // which no search finds, but named all the same
  } else if (GoAhead(s, selection)) {
    // A tree may still ask about its next directory.
    if (batch.LastPattern && !s.ConfirmEach && !s.Recursive) Con().KeysDone();
    if (!WritesNoFile(s)) place.Ordered = batch.Context.Fs.OrdersMetadata(place.Dir);
    result = RunSelection(batch, place, selection);
    if (s.Mode != RunMode::Status) SyncPatternDirs(batch.Context.Fs, place);
  } else if (BreakPending()) {
    // A break at the question takes effect at the first file, which the
    // report names as broken off.
    ReportFileLine(batch, place, selection.Names[0], FileResult::Aborted);
    result = AbortRun(batch);
  }
  if (result == FileResult::Succeeded) WriteLine();
  return result;
}

// The output of a directory below the pattern's with /d: made, as its
// parents are, the first time a file goes there; NoHandle when it cannot
// be (each file then fails at its temporary file).
void MakeOutput(FileSystem& fs, PatternPlace& place) {
  if (place.Output != NoHandle || place.Parent == nullptr) return;
  MakeOutput(fs, *place.Parent);
  if (place.Parent->Output == NoHandle) return;
  const FsError made = fs.MakeDirectory(place.Parent->Output, place.Name, place.Mode);
  if ((made == 0 || made == EEXIST) &&
      fs.OpenSubdirectory(place.Parent->Output, place.Name, place.Output) == 0)
    place.OwnsOutput = true;
}

bool Among(const std::vector<FileInfo>& dirs, const FileInfo& dir) {
  return std::any_of(dirs.begin(), dirs.end(),
                     [&](const FileInfo& other) { return SameFile(other, dir); });
}

// The directories of place that a walk enters, in byte order: never a
// link, nor a name beginning with "." (as for files); false when dir
// cannot be listed.
bool Subdirectories(FileSystem& fs, DirHandle dir, std::vector<std::string>& names) {
  std::vector<ListedName> entries;
  if (fs.List(dir, entries) != 0) return false;
  for (ListedName& entry : entries)
    if (entry.Info.Directory && !entry.Name.empty() && entry.Name[0] != '.')
      names.push_back(std::move(entry.Name));
  std::sort(names.begin(), names.end());
  return true;
}

void ShowUnreadable(Batch& batch, const PatternPlace& place) {
  ++batch.Counts.LeftOut;
  WriteLine("■ Verzeichnis '" + Shown(place.DirText.empty() ? "./" : place.DirText) +
            "' kann nicht gelesen werden.");
}

FileResult RunBelow(Batch& batch, PatternPlace& parent, TreeWalk& walk);

// One directory below a --recursive pattern's, and the tree below it.
// Opened from its parent's handle and never through a link, so that no
// rename or link in the tree can lead the walk elsewhere.
FileResult RunSubdirectory(Batch& batch, PatternPlace& parent, const std::string& name,
                           TreeWalk& walk) {
  FileSystem& fs = batch.Context.Fs;
  PatternPlace place;
  place.DirText = parent.DirText + name + "/";
  place.Parent = &parent;
  place.Name = name;
  if (const FsError error = fs.OpenSubdirectory(parent.Dir, name, place.Dir)) {
    // A name that is a link by now is passed over as links are.
    if (error != ELOOP && error != ENOTDIR) ShowUnreadable(batch, place);
    return FileResult::Succeeded;
  }
  FileInfo info;
  FileResult result = FileResult::Succeeded;
  // Another file system (a mount point), or a bind mount of a directory
  // above, is left out as find -xdev leaves it; so is the /d directory.
  if (fs.Stat(place.Dir, info) == 0 && info.Device == walk.Device && !Among(walk.Open, info) &&
      !Among(walk.Kept, info)) {
    ShowSearch(place.DirText + walk.Wildcard);
    place.Mode = info.Mode & 0777;
    if (!batch.Context.Settings.TargetDirGiven) place.Output = place.Dir;
    {
      const FileSelection selection =
          SelectFiles(fs, place.Dir, walk.Wildcard, WritesNoFile(batch.Context.Settings));
      walk.AnyFound = walk.AnyFound || selection.Found != 0;
      if (!selection.Names.empty()) MakeOutput(fs, place);
      if (selection.Found != 0) result = RunDirectory(batch, place, selection);
    }
    walk.Open.push_back(info);
    if (result == FileResult::Succeeded) result = RunBelow(batch, place, walk);
    walk.Open.pop_back();
  }
  if (place.OwnsOutput) (void)fs.CloseDirectory(place.Output);  // written through, synced
  (void)fs.CloseDirectory(place.Dir);                           // only read through
  return result;
}

FileResult RunBelow(Batch& batch, PatternPlace& parent, TreeWalk& walk) {
  std::vector<std::string> names;
  if (!Subdirectories(batch.Context.Fs, parent.Dir, names)) {
    ShowUnreadable(batch, parent);  // out of descriptors in a deep tree, say
    return FileResult::Succeeded;
  }
  for (const std::string& name : names) {
    const FileResult result = RunSubdirectory(batch, parent, name, walk);
    if (result != FileResult::Succeeded) return result;
  }
  return FileResult::Succeeded;
}

// A --recursive pattern: its directory, then each one below it. A
// directory where nothing matches shows only its search line; a tree
// where nothing matches ends in "■ keine Dateien gefunden.".
FileResult RunTree(Batch& batch, PatternPlace& top, const FileSelection& selection,
                   std::string_view wildcard) {
  TreeWalk walk;
  walk.Wildcard = wildcard;
  FileInfo info;
  if (top.Dir == NoHandle || batch.Context.Fs.Stat(top.Dir, info) != 0)
    return RunDirectory(batch, top, selection);
  walk.Device = info.Device;
  walk.Open.push_back(info);
  // A target directory inside the tree would be walked into, and its
  // results processed again, deeper at every turn.
  FileInfo target;
  if (top.Output != top.Dir && top.Output != NoHandle &&
      batch.Context.Fs.Stat(top.Output, target) == 0)
    walk.Kept.push_back(target);
  walk.AnyFound = selection.Found != 0;
  FileResult result = walk.AnyFound ? RunDirectory(batch, top, selection) : FileResult::Succeeded;
  if (result == FileResult::Succeeded) result = RunBelow(batch, top, walk);
  if (result == FileResult::Succeeded && !walk.AnyFound)
    result = RunDirectory(batch, top, selection);
  return result;
}

// One file argument; Fatal or Aborted end the run.
FileResult RunPattern(Batch& batch, std::string_view text, DirHandle output) {
  FileSystem& fs = batch.Context.Fs;
  // "/" is the one separator here, so the directory is the one searched.
  const std::size_t cut = text.rfind('/') + 1;  // 0 when there is no "/"
  PatternPlace pattern;
  pattern.DirText = text.substr(0, cut);
  ShowSearch(text);
  FileSelection selection;
  if (fs.OpenDirectory(CurrentDirectory, cut == 0 ? "." : pattern.DirText, pattern.Dir) == 0) {
    selection =
        SelectFiles(fs, pattern.Dir, text.substr(cut), WritesNoFile(batch.Context.Settings));
  }
  pattern.Output = batch.Context.Settings.TargetDirGiven ? output : pattern.Dir;
  const FileResult result = batch.Context.Settings.Recursive
                                ? RunTree(batch, pattern, selection, text.substr(cut))
                                : RunDirectory(batch, pattern, selection);
  if (pattern.Dir != NoHandle) (void)fs.CloseDirectory(pattern.Dir);  // only read through
  return result;
}

// The /d directory, opened once for the whole run; NoHandle when it
// cannot be opened (each file then fails at its temporary file).
DirHandle OpenTargetDir(const BatchContext& context) {
  DirHandle dir = NoHandle;
  if (context.Settings.TargetDirGiven &&
      context.Fs.OpenDirectory(CurrentDirectory, context.Settings.TargetDir, dir) != 0)
    dir = NoHandle;
  return dir;
}

}  // namespace

CryptSettings CryptSettingsOf(const RunSettings& s) {
  CryptSettings crypt;
  crypt.OldFormat = s.OldFormat;
  crypt.KeepDateTime = s.KeepDateTime;
  crypt.IgnoreChecksums = s.IgnoreChecksums;
  crypt.SkipStatusCheck = s.SkipStatusCheck;
  crypt.ToTargetDir = s.TargetDirGiven;
  crypt.KeepSource = s.KeepSources;
  crypt.Wipe = {s.WipeSource, s.WipeRandom, s.WipePasses};
  return crypt;
}

FileLineStyle LineStyleOf(const RunSettings& s) {
  FileLineStyle style{s.NoScroll, s.ConfirmEach, s.TargetDirGiven, s.TargetDir, {}};
  // The plaintext goes to a pipe, maybe to a pager on the same terminal, or
  // the archive to a program that writes there or asks a passphrase there.
  style.Progress = s.ReadOnly != ReadOnlyRun::ToStdout && s.ReadOnly != ReadOnlyRun::ToTar;
  return style;
}

std::string BatchCounter(int i, int count, bool toTargetDir) {
  const std::string counter = FormatThousands(i) + "/" + FormatThousands(count);
  const int width = toTargetDir ? 12 : 25;
  return counter + Blanks(width - static_cast<int>(CharacterCount(counter)));
}

BatchEnd RunBatch(const BatchContext& context, const CommandLine& line,
                  const std::vector<int>& fileArgs) {
  const RunSettings& s = context.Settings;
  Batch batch{context, CryptSettingsOf(s), LineStyleOf(s), ReportFile(context.Fs), {}};
  // The terminal's own mode back as soon as no question can come: a pager
  // started now saves that mode, not the one for reading keys.
  if (!s.StartConfirm && !s.ConfirmEach) Con().KeysDone();
  if (s.WriteReport) batch.Report.Open(context.Date);
  if (fileArgs.empty()) {
    batch.Report.AddLine("Keine Dateien gefunden.");
    batch.Report.Close();
    WriteLine("keine Dateien gefunden.");
    return BatchEnd::Completed;
  }
  const DirHandle output = OpenTargetDir(context);
  FileResult result = FileResult::Succeeded;
  for (std::size_t k = 0; k < fileArgs.size() && result == FileResult::Succeeded; ++k) {
    batch.LastPattern = k + 1 == fileArgs.size();
    result = RunPattern(batch, ArgumentAt(line, fileArgs[k]), output);
  }
  if (output != NoHandle) (void)context.Fs.CloseDirectory(output);  // written through, synced
  if (context.Totals != nullptr) *context.Totals = batch.Counts;
  if (result == FileResult::Fatal) return BatchEnd::Fatal;
  if (result == FileResult::Aborted) return BatchEnd::Aborted;
  if (s.Mode != RunMode::Status) {
    WriteText("\r\n\r\n");
    ShowSummary(batch.Counts.Processed, batch.Counts.Succeeded);
  }
  batch.Report.AddLine("");
  batch.Report.AddLine("Velkaris beendet.");
  batch.Report.Close();
  return BatchEnd::Completed;
}
