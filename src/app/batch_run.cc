#include "app/batch_run.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/file_selection.h"
#include "app/files_ahead.h"
#include "app/tree_walk.h"
#include "fs/directory.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"
#include "ui/outcome_texts.h"
#include "ui/quiet_console.h"
#include "ui/screens.h"

namespace {

// Mode v and the read-only runs leave every file as it is, so a read-only
// one is theirs too: an archive kept read-only can be checked and read.
bool WritesNoFile(const RunSettings& settings) {
  return settings.Mode == RunMode::Status || settings.ReadOnly != ReadOnlyRun::Off;
}

// What stays the same for every file of the run.
struct Batch {
  const BatchContext& Context;
  CryptSettings Crypt;
  FileLineStyle Style;
  ReportFile Report;
  BatchCounts Counts;
  bool LastPattern = false;       // the one being worked on is the last
  QuietConsole* Quiet = nullptr;  // --quiet: the console in use
};

// A directory's search line; with --quiet written only once a line of it follows.
void ShowSearchOf(const Batch& batch, std::string_view pattern) {
  if (batch.Quiet != nullptr) batch.Quiet->StartHolding();
  ShowSearch(pattern);
  if (batch.Quiet != nullptr) batch.Quiet->StopHolding();
}

// --quiet: its console in front of the screen while the run lasts.
class QuietRun {
 public:
  QuietRun(Batch& batch, bool quiet) : screen_(Con()), quiet_(screen_) {
    if (!quiet) return;
    batch.Quiet = &quiet_;
    SetConsole(&quiet_);
  }
  ~QuietRun() { SetConsole(&screen_); }
  QuietRun(const QuietRun&) = delete;
  QuietRun& operator=(const QuietRun&) = delete;

 private:
  Console& screen_;
  QuietConsole quiet_;
};

// One pattern's files: their directory, opened once, and where results go.
struct PatternPlace {
  std::string DirText;  // the pattern up to and including its last separator
  DirHandle Dir = NoHandle;
  DirHandle Output = NoHandle;
  std::string OutputText;       // where the results go, as the user named it
  bool Ordered = false;         // Output's file system keeps its metadata in order: asked once
  Medium Kind = Medium::Local;  // Dir's kind of file system: asked once, for its files
  std::string Note;             // why a name given as a file found nothing (a directory, a link)
  std::size_t WalkHandles = 0;  // --recursive: the directory handles the walk holds meanwhile

  // Where a file of the pattern is and its result goes; the name is the file's.
  FilePlace Place(const std::string& name = {}) const { return {Dir, Output, name, Ordered, Kind}; }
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
                       const std::string& counter, std::string& failed, FileAhead* ahead,
                       FilesAhead* inFlight) {
  const BatchContext& c = batch.Context;
  const FilePlace place = pattern.Place(name);
  if (c.Settings.Mode == RunMode::Status) {
    std::string reportText;
    const FileResult result = StatusFileLine(c.Fs, place, batch.Style, reportText, failed);
    if (c.Settings.WriteReport) batch.Report.AddText(reportText);
    return result;
  }
  const CryptContext crypt{c.Fs, *c.Key, *c.Workers, c.Buffers, batch.Crypt};
  std::function<bool()> dropAhead;
  if (inFlight != nullptr) dropAhead = [inFlight] { return inFlight->DropAhead(); };
  const BatchFile file{crypt,   place, pattern.OutputText,  batch.Style,
                       counter, ahead, std::move(dropAhead)};
  if (c.Runner != nullptr) {
    const FileResult result = c.Runner->RunFile(file);
    failed = IoFailureText(c.Runner->Failure());
    return result;
  }
  return c.Settings.Mode == RunMode::Encrypt ? EncryptFileLine(file, failed)
                                             : DecryptFileLine(file, failed);
}

// The break step: the run ends here, its report closed without a summary.
FileResult AbortRun(Batch& batch) {
  WriteText("\r\n\r\n");
  WriteLine("BENUTZERABBRUCH.");
  batch.Report.Close();
  return FileResult::Aborted;
}

// failed: what an I/O error hit, after " -> FEHLER", which scripts look
// for; or, after a success, the passes a break left out of the wipe.
void ReportFileLine(Batch& batch, const PatternPlace& pattern, const std::string& name,
                    FileResult result, const std::string& failed = {}) {
  const bool named = !failed.empty();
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
                   int count, FileAhead* ahead, FilesAhead* inFlight) {
  ++batch.Counts.Processed;  // also files that fail or are declined
  if (BreakPending()) {
    ReportFileLine(batch, pattern, name, FileResult::Aborted);
    return AbortRun(batch);
  }
  const bool toTarget = batch.Context.Settings.TargetDirGiven;
  std::string failed;
  FileResult result =
      ProcessFile(batch, pattern, name, BatchCounter(i, count, toTarget), failed, ahead, inFlight);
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

// The files found but not selected, by name: read-only ones, FAT's hidden
// and system ones (which no search finds, but named all the same), the
// report file.
void ShowSkipped(const FileSelection& selection) {
  ShowReadOnlySkipped(selection.ReadOnly);
  ShowHiddenSkipped(selection.Hidden);
  if (selection.ReportFile) WriteLine("■ Report-Datei, bleibt unverändert: VELKARIS.RPT");
}

// The counts and the go-ahead question; false when the user says N. With
// --quiet the counts only for the question, which asks about them.
bool GoAhead(const RunSettings& settings, const FileSelection& selection) {
  const bool status = settings.Mode == RunMode::Status;
  if (!settings.Quiet || settings.StartConfirm) {
    WriteLine("■ " + FormatThousands(selection.Found) + " Dateien gefunden.");
    WriteLine("■ " + FormatThousands(static_cast<int64_t>(selection.Names.size())) +
              " Dateien können bearbeitet werden.");
    if (!status) WriteLine("■ " + FormatThousands(selection.Bytes) + " Bytes zusammen.");
  }
  ShowSkipped(selection);
  if (!settings.StartConfirm) return true;
  WriteLine(status ? "■ Dateien jetzt anzeigen <j/n> ?" : "■ Bearbeitung jetzt beginnen <j/n> ?");
  return AskYesNo();
}

// Lets workers meet chains while it lives.
class ChainsMet {
 public:
  ChainsMet(CipherWorkers* workers, ChainGroup* chains) : workers_(workers) {
    if (workers_ != nullptr) workers_->MeetChains(chains);
  }
  ChainsMet(const ChainsMet&) = delete;
  ChainsMet& operator=(const ChainsMet&) = delete;
  ~ChainsMet() {
    if (workers_ != nullptr) workers_->MeetChains(nullptr);
  }

 private:
  CipherWorkers* const workers_;
};

// The selected files of one pattern; Succeeded when none was Fatal or Aborted.
FileResult RunSelection(Batch& batch, const PatternPlace& pattern, const FileSelection& selection) {
  const int count = static_cast<int>(selection.Names.size());
  batch.Style.NameField = 0;
  for (const std::string& name : selection.Names)
    batch.Style.NameField = std::max(batch.Style.NameField, static_cast<int>(CellCount(name)));
  // Dropped on the way out, with every file begun ahead and not yet at its turn.
  std::optional<FilesAhead> ahead;
  const BatchContext& c = batch.Context;
  const AheadPlace where = count > 1 && c.Runner == nullptr
                               ? FilesAhead::Fit(c.Settings, c.Fs, pattern.Dir, pattern.Output)
                               : AheadPlace::None;
  if (where != AheadPlace::None)
    ahead.emplace(c.Fs, *c.Key, batch.Crypt, pattern.Place(), selection.Names, selection.Sizes,
                  c.Settings.Mode == RunMode::Decrypt, where, pattern.WalkHandles);
  // The files at their turns meet the chains ahead until the files ahead end.
  const ChainsMet met(c.Workers, ahead ? ahead->TurnChains() : nullptr);
  for (int i = 1; i <= count; ++i) {
    FileAhead* file = ahead ? ahead->TakeTurn(i - 1) : nullptr;
    const FileResult result =
        RunFile(batch, pattern, selection.Names[i - 1], i, count, file, ahead ? &*ahead : nullptr);
    if (result == FileResult::Fatal || result == FileResult::Aborted) return result;
  }
  return FileResult::Succeeded;
}

// A directory whose sync failed: a line of its own under the files, and
// one in the report; the run then ends as one with a failed file.
void SyncDirectory(Batch& batch, DirHandle dir, const std::string& text) {
  const FsError error = batch.Context.Fs.SyncDirectory(dir);
  if (error == FsError::None) return;
  ++batch.Counts.NotSynced;
  const std::string shown = text.empty() ? "./" : text;
  WriteLine("■ Verzeichnis '" + Shown(shown) +
            "' nicht auf die Platte gesichert: " + ReasonWords(error) + ".");
  batch.Report.AddLine("SYNC FEHLER: " + shown + " (" + ReasonWords(error) + ")");
}

// What the files of a pattern left without a sync of its own (a delete,
// the name of a result into a target directory, an exchange on a file
// system that keeps its metadata in order) reaches the disk here: once
// for the directory, and once for the target directory, also after a
// break or a fatal end. Into a target directory with the sources kept,
// the pattern's directory is only read (and may be open for look-ups
// alone, which cannot sync).
void SyncPatternDirs(Batch& batch, const PatternPlace& pattern) {
  const bool sourcesStay = pattern.Output != pattern.Dir && batch.Context.Settings.KeepSources;
  if (pattern.Dir != NoHandle && !sourcesStay) SyncDirectory(batch, pattern.Dir, pattern.DirText);
  if (pattern.Output != pattern.Dir && pattern.Output != NoHandle)
    SyncDirectory(batch, pattern.Output, pattern.OutputText);
}

// One directory's counts, go-ahead and files, then an empty line.
FileResult RunDirectory(Batch& batch, PatternPlace& place, const FileSelection& selection) {
  const RunSettings& settings = batch.Context.Settings;
  FileResult result = FileResult::Succeeded;
  batch.Counts.LeftOut += static_cast<int>(selection.ReadOnly.size() + selection.Hidden.size()) +
                          (selection.Found == FoundLimitMarker ? 1 : 0);
  if (selection.Names.empty()) {
    // A count of 0, then the files that are there but were not selected.
    if (selection.Found != FoundLimitMarker) {
      WriteLine("■ keine Dateien gefunden.");
      if (!place.Note.empty()) ShowNote(place.Note);
    }
    ShowSkipped(selection);
  } else if (GoAhead(settings, selection)) {
    // A tree may still ask about its next directory.
    if (batch.LastPattern && !settings.ConfirmEach && !settings.Recursive) Con().KeysDone();
    if (!WritesNoFile(settings)) {
      // The results' names are what a sync must bring to the disk.
      if (place.Output != NoHandle) place.Ordered = batch.Context.Fs.OrdersMetadata(place.Output);
      place.Kind = batch.Context.Fs.MediumOf(place.Dir);
    }
    result = RunSelection(batch, place, selection);
    if (!WritesNoFile(settings)) SyncPatternDirs(batch, place);
  } else if (BreakPending()) {
    // A break at the question takes effect at the first file, which the
    // report names as broken off.
    ReportFileLine(batch, place, selection.Names[0], FileResult::Aborted);
    result = AbortRun(batch);
  }
  if (result == FileResult::Succeeded && (batch.Quiet == nullptr || batch.Quiet->Spoke()))
    WriteLine();
  return result;
}

// Each directory below a --recursive pattern's: its search line, then its
// counts and files where any match.
class TreeDirectories : public TreeVisitor {
 public:
  TreeDirectories(Batch& batch, std::string_view topText, std::string_view wildcard, bool anyFound)
      : batch_(batch), topText_(topText), wildcard_(wildcard), anyFound_(anyFound) {}
  bool AnyFound() const { return anyFound_; }

  FileResult Visit(TreeWalk& walk, std::string_view dirText, DirHandle dir) override {
    const RunSettings& settings = batch_.Context.Settings;
    PatternPlace place;
    place.DirText = dirText;
    place.Dir = dir;
    place.Output = settings.TargetDirGiven ? NoHandle : dir;
    place.OutputText = settings.TargetDirGiven
                           ? settings.TargetDir + place.DirText.substr(topText_.size())
                           : place.DirText;
    ShowSearchOf(batch_, place.DirText + std::string(wildcard_));
    const FileSelection selection =
        SelectFiles(batch_.Context.Fs, dir, wildcard_, WritesNoFile(settings));
    anyFound_ = anyFound_ || selection.Found != 0;
    // Mode v takes no target directory, and makes none.
    const bool writes =
        settings.TargetDirGiven && !WritesNoFile(settings) && !selection.Names.empty();
    if (writes && !walk.TakeOutput(place.Output)) return FileResult::Succeeded;  // named, counted
    place.WalkHandles = walk.HandlesHeld();
    if (selection.Found == 0) return FileResult::Succeeded;
    return RunDirectory(batch_, place, selection);
  }

 private:
  Batch& batch_;
  std::string_view topText_;  // the pattern's directory, which each visited one begins with
  std::string_view wildcard_;
  bool anyFound_;
};

// A --recursive pattern: its directory, then each one below it. A
// directory where nothing matches shows only its search line; a tree
// where nothing matches ends in "■ keine Dateien gefunden.".
FileResult RunTree(Batch& batch, PatternPlace& top, const FileSelection& selection,
                   std::string_view wildcard) {
  if (top.Dir == NoHandle) return RunDirectory(batch, top, selection);
  const RunSettings& settings = batch.Context.Settings;
  TreeDirectories directories(batch, top.DirText, wildcard, selection.Found != 0);
  FileResult result =
      directories.AnyFound() ? RunDirectory(batch, top, selection) : FileResult::Succeeded;
  if (result == FileResult::Succeeded) {
    const std::string_view target =
        settings.TargetDirGiven ? settings.TargetDir : std::string_view();
    TreeWalk walk(batch.Context.Fs, {top.DirText, top.Dir, top.Output, target},
                  batch.Counts.LeftOut);
    result = walk.Run(directories);
  }
  if (result == FileResult::Succeeded && !directories.AnyFound())
    result = RunDirectory(batch, top, selection);
  return result;
}

// A pattern without wildcards that names a directory or a link, which are
// never selected: what to give instead. Empty for any other pattern.
std::string NothingNote(FileSystem& fs, const PatternPlace& pattern, std::string_view text,
                        std::size_t cut) {
  const std::string_view name = text.substr(cut);
  if (text.empty() || pattern.Dir == NoHandle || name.find_first_of("*?") != std::string_view::npos)
    return {};
  FileInfo info;
  if (!name.empty() && fs.StatAt(pattern.Dir, name, Follow::No, info) != FsError::None) return {};
  std::string note = "'";
  if (!name.empty() && info.SymbolicLink) {
    note.append(Shown(text)).append("' ist ein symbolischer Link: Links werden nicht verfolgt.");
    return note;
  }
  if (!name.empty() && !info.Directory) return {};
  const bool backslash = fs.Names().BackslashSeparates;
  const std::string_view separators = backslash ? "/\\" : "/";
  std::string_view dir = text;  // "ordner/" names the directory it opened
  while (dir.size() > 1 && separators.find(dir.back()) != std::string_view::npos)
    dir.remove_suffix(1);
  const std::string shown = Shown(dir);
  note.append(shown).append("' ist ein Verzeichnis: z. B. '").append(shown);
  if (PatternDirLength(dir, fs.Names()) != dir.size()) note.append(backslash ? "\\" : "/");
  note.append("*' angeben, mit --recursive auch die Unterverzeichnisse.");
  return note;
}

// One file argument; Fatal or Aborted end the run.
FileResult RunPattern(Batch& batch, std::string_view text, DirHandle output) {
  FileSystem& fs = batch.Context.Fs;
  const std::size_t cut = PatternDirLength(text, fs.Names());
  PatternPlace pattern;
  pattern.DirText = text.substr(0, cut);
  ShowSearchOf(batch, text);
  FileSelection selection;
  const std::string_view dirPath = cut == 0 ? "." : std::string_view(pattern.DirText);
  Directory dir;
  FsError opened = dir.Open(fs, CurrentDirectory, dirPath);
  // A directory that may be entered but not listed (mode 711) still
  // gives a file named in it: only a wildcard or a walk needs the list.
  const bool lists = text.substr(cut).find_first_of("*?") != std::string_view::npos ||
                     batch.Context.Settings.Recursive;
  if (opened == FsError::Access && !lists)
    opened = dir.OpenForLookups(fs, CurrentDirectory, dirPath);
  pattern.Dir = dir.Handle();
  if (opened == FsError::None) {
    selection =
        SelectFiles(fs, pattern.Dir, text.substr(cut), WritesNoFile(batch.Context.Settings));
  }
  pattern.Output = batch.Context.Settings.TargetDirGiven ? output : pattern.Dir;
  pattern.OutputText =
      batch.Context.Settings.TargetDirGiven ? batch.Context.Settings.TargetDir : pattern.DirText;
  if (selection.Found == 0) pattern.Note = NothingNote(fs, pattern, text, cut);
  return batch.Context.Settings.Recursive ? RunTree(batch, pattern, selection, text.substr(cut))
                                          : RunDirectory(batch, pattern, selection);
}

// The /d directory, opened once for the whole run; closed when it cannot
// be opened (each file then fails at its temporary file).
Directory OpenTargetDir(const BatchContext& context) {
  Directory dir;
  if (context.Settings.TargetDirGiven)
    (void)dir.Open(context.Fs, CurrentDirectory, context.Settings.TargetDir);
  return dir;
}

// The file arguments in turn, until one ends the run.
FileResult RunPatterns(Batch& batch, const CommandLine& line, const std::vector<int>& fileArgs) {
  // Synced after each pattern's files (SyncPatternDirs): its close loses nothing.
  const Directory output = OpenTargetDir(batch.Context);
  FileResult result = FileResult::Succeeded;
  for (std::size_t k = 0; k < fileArgs.size() && result == FileResult::Succeeded; ++k) {
    batch.LastPattern = k + 1 == fileArgs.size();
    result = RunPattern(batch, ArgumentAt(line, fileArgs[k]), output.Handle());
  }
  return result;
}

}  // namespace

CryptSettings CryptSettingsOf(const RunSettings& settings) {
  CryptSettings crypt;
  crypt.OldFormat = settings.OldFormat;
  crypt.KeepDateTime = settings.KeepDateTime;
  crypt.IgnoreChecksums = settings.IgnoreChecksums;
  crypt.SkipStatusCheck = settings.SkipStatusCheck;
  crypt.TargetDirGiven = settings.TargetDirGiven;
  crypt.KeepSources = settings.KeepSources;
  crypt.Wipe = {settings.WipeSource, settings.WipeRandom, settings.WipePasses};
  return crypt;
}

FileLineStyle LineStyleOf(const RunSettings& settings) {
  FileLineStyle style{
      settings.NoScroll, settings.ConfirmEach, settings.TargetDirGiven, settings.TargetDir, {}};
  // The plaintext goes to a pipe, maybe to a pager on the same terminal, or
  // the archive to a program that writes there or asks a passphrase there.
  style.Progress =
      settings.ReadOnly != ReadOnlyRun::ToStdout && settings.ReadOnly != ReadOnlyRun::ToTar;
  style.WipePasses = settings.WipePasses;
  if (settings.Quiet) style.Progress = false;
  return style;
}

std::string BatchCounter(int i, int count, bool toTargetDir) {
  const std::string counter = FormatThousands(i) + "/" + FormatThousands(count);
  const int width = toTargetDir ? 12 : 25;
  return counter + Blanks(width - static_cast<int>(CharacterCount(counter)));
}

BatchEnd RunBatch(const BatchContext& context, const CommandLine& line,
                  const std::vector<int>& fileArgs) {
  const RunSettings& settings = context.Settings;
  Batch batch{
      context, CryptSettingsOf(settings), LineStyleOf(settings), ReportFile(context.Fs), {}};
  const QuietRun quiet(batch, settings.Quiet);
  // The terminal's own mode back as soon as no question can come: a pager
  // started now saves that mode, not the one for reading keys.
  if (!settings.StartConfirm && !settings.ConfirmEach) Con().KeysDone();
  if (settings.WriteReport) batch.Report.Open(context.Date);
  if (fileArgs.empty()) {
    batch.Report.AddLine("Keine Dateien gefunden.");
    batch.Report.Close();
    WriteLine("keine Dateien gefunden.");
    return BatchEnd::Completed;
  }
  // The DOS version wiped only a source it deleted: with /d that is /t's.
  if (settings.WipeSource && settings.TargetDirGiven && settings.KeepSources &&
      !WritesNoFile(settings))
    WriteLine("■ /o wirkt mit /d nur zusammen mit /t: die Quelldateien bleiben.");
  const FileResult result = RunPatterns(batch, line, fileArgs);
  // The closing lines would bring out the search line of a last pattern that passed.
  if (batch.Quiet != nullptr) batch.Quiet->DropHeld();
  if (context.Totals != nullptr) *context.Totals = batch.Counts;
  if (result == FileResult::Fatal) return BatchEnd::Fatal;
  if (result == FileResult::Aborted) return BatchEnd::Aborted;
  if (settings.Mode != RunMode::Status) {
    WriteText("\r\n\r\n");
    ShowSummary(batch.Counts.Processed, batch.Counts.Succeeded);
  }
  batch.Report.AddLine("");
  batch.Report.AddLine("Velkaris beendet.");
  batch.Report.Close();
  return BatchEnd::Completed;
}
