/*
 * Carries one file of a batch through its operation while a FileLine on the screen follows it.
 * Encrypting and decrypting share RunFileLine, which differs between them by its texts and the
 * operation passed in; verifying and the status display have their own sequences. LineProgress
 * sits between operation and line: it forwards the steps and answers the break polls. The line
 * must exist before the operation starts, and the outcome is shown on it before being turned into
 * the FileResult.
 */
#include "app/file_work.h"

#include "ops/file_status.h"
#include "ui/console_routines.h"
#include "ui/outcome_line.h"
#include "ui/outcome_texts.h"
#include "ui/verify_line.h"

bool LineProgress::BreakRequested() {
  return BreakPending();
}

void LineProgress::WipePassStarts(int pass, uint64_t size) {
  pass_ = pass;
  line_.WipePassStarts(pass, size);
}

// Shows a waiting break while the pass still runs; ending the wipe is left to WipeShouldStop.
void LineProgress::WipeAdvanced(int64_t bytesDone) {
  line_.WipeAdvanced(bytesDone);
  if (BreakWaiting()) line_.BreakWaits();
}

bool LineProgress::WipeShouldStop() {
  if (!BreakWaiting()) return false;
  line_.BreakWaits();
  // pass_ holds the pass last started, so a stop granted after pass 2 of 3 makes ReportDetail
  // write "nach Durchgang 2 von 3".
  wipeCutAfter_ = pass_;
  return true;
}

namespace {

// What the report's line adds after " -> FEHLER" (or after a success) for
// this outcome; empty where it adds nothing.
std::string ReportDetail(const CryptOutcome& outcome, const LineProgress& progress,
                         int wipePasses) {
  if (outcome.Step == CryptStep::IoError || outcome.Step == CryptStep::NotSynced ||
      outcome.Step == CryptStep::SourceNotOpened || outcome.Step == CryptStep::TempNotOpened)
    return IoFailureText(outcome.Failure);
  if (outcome.Step == CryptStep::Partial)
    return PartialReportText(outcome.MissingBytes, outcome.PartialBytes);
  // A cut wipe still counts as Done, so the report learns of it from progress alone; 0 means the
  // wipe was not cut.
  if (outcome.Step == CryptStep::Done && progress.WipeCutAfter() > 0) {
    return "Überschreiben nach Durchgang " + std::to_string(progress.WipeCutAfter()) + " von " +
           std::to_string(wipePasses) + " abgebrochen";
  }
  return {};
}

using Operation = CryptOutcome (*)(const CryptContext&, const FilePlace&, CryptProgress&);

// A declined file returns before its line is drawn, leaving failed as the caller passed it.
FileResult RunFileLine(const BatchFile& file, std::string& failed, const DirectionTexts& texts,
                       Operation operation) {
  if (file.Style.ConfirmEach && !ConfirmFile(texts.Question, file.Place.Name))
    return FileResult::Declined;
  FileLine line(file.Style, file.Counter, texts.BarChar);
  line.Start(texts.Verb, file.Place.Name);
  LineProgress progress(line);
  CryptOutcome outcome = file.Ahead != nullptr ? file.Ahead->Finish(file.Context, progress)
                                               : operation(file.Context, file.Place, progress);
  // A full disk where the files after this one held room that a run one
  // file after another would have had: they go, and the file is done again.
  if (outcome.Step == CryptStep::DiskFull && outcome.Abandon == Cleanup::TempRemoved &&
      !BreakPending() && file.DropAhead && file.DropAhead()) {
    line.Restart();
    // Runs the whole operation anew, even where file.Ahead supplied the first try. There is no
    // loop: a second full disk stands as the outcome.
    outcome = operation(file.Context, file.Place, progress);
  }
  failed = ReportDetail(outcome, progress, file.Style.WipePasses);
  ShowCryptOutcome(line, outcome, texts, file.Style, file.OutputDirText);
  return ResultOf(outcome);
}

}  // namespace

FileResult EncryptFileLine(const BatchFile& file, std::string& failed) {
  return RunFileLine(file, failed, EncryptTexts, EncryptFile);
}

FileResult DecryptFileLine(const BatchFile& file, std::string& failed) {
  return RunFileLine(file, failed, DecryptTexts, DecryptFile);
}

// When the question is declined, outcome keeps what the caller put in it.
FileResult VerifyFileLine(const BatchFile& file, OutputSink* sink, VerifyOutcome& outcome) {
  // Without a sink nothing is written anywhere: the line says so.
  const bool testing = sink == nullptr;
  if (file.Style.ConfirmEach &&
      !ConfirmFile(testing ? "Teste " : DecryptTexts.Question, file.Place.Name))
    return FileResult::Declined;
  FileLine line(file.Style, file.Counter, DecryptBarChar);
  line.Start(testing ? "teste" : DecryptTexts.Verb, file.Place.Name);
  LineProgress progress(line);
  outcome = VerifyFile(file.Context, file.Place, progress, sink);
  ShowVerifyOutcome(line, file.Style, outcome);
  return ResultOf(outcome);
}

FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, const FileLineStyle& style,
                          std::string& reportText, std::string& failed) {
  FileLine line(style, {}, 0);
  line.Start("prüfe", place.Name);
  const FileStatus status = ReadFileStatus(fs, place.SourceDir, place.Name);
  ShowStatus(line, status);
  failed = IoFailureText(status.Failure);
  // reportText stays untouched after a failure; a header that is neither Current nor Old counts as
  // unencrypted.
  if (status.Opened && failed.empty()) {
    reportText = status.Kind == HeaderKind::Current ? "CBC-VERSCHLÜSSELT -> "
                 : status.Kind == HeaderKind::Old   ? "EBC-VERSCHLÜSSELT -> "
                                                    : "Unverschlüsselt->";
  }
  return ResultOf(status);
}
