// One file's work as the batch run does it: the operation of ops/ on the
// file, with the file's line on the screen as the listener that hears
// each of its steps; how the file ended comes from the operation's outcome.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ops/crypt_file.h"
#include "ops/file_ahead.h"
#include "ops/verify_file.h"
#include "ui/file_line.h"

// What an operation is handed as its observer: the file's line draws each
// step, and the break polls are answered from the run's break flag.
class LineProgress : public CryptProgress {
 public:
  explicit LineProgress(FileLine& line) : line_(line) {}
  void BodyStarts(uint32_t size) override { line_.BodyStarts(size); }
  void BodyAdvanced(int64_t bytesDone) override { line_.BodyAdvanced(bytesDone); }
  void BodyComplete() override { line_.BodyComplete(); }
  bool BreakRequested() override;  // a break signal since the last poll
  void WipeStarts() override { line_.WipeStarts(); }
  void WipePassStarts(int pass, uint64_t size) override;
  void WipeAdvanced(int64_t bytesDone) override;
  void WipePassEnds(int pass, bool last) override { line_.WipePassEnds(pass, last); }
  bool WipeShouldStop() override;  // a break waits: it ends the run after this file
  // The passes done when a break cut the wipe short; 0 when it was not.
  int WipeCutAfter() const { return wipeCutAfter_; }

 private:
  FileLine& line_;
  int pass_ = 0;
  int wipeCutAfter_ = 0;
};

// One file of the batch, as its operation and its line need it.
struct BatchFile {
  const CryptContext& Context;
  FilePlace Place;
  // The directory the results (and VK.TMP) go to, as the user named it,
  // with its closing "/": the screen names VK.TMP's path in it, --tar its
  // entries.
  std::string_view OutputDirText;
  const FileLineStyle& Style;
  std::string_view Counter;    // "i/count", padded as BatchCounter pads it
  FileAhead* Ahead = nullptr;  // the file's work done ahead of its turn, when it was
  // Drops the files begun after this one, whose unnamed files take room
  // on the disk; whether any was. Empty where none go ahead.
  std::function<bool()> DropAhead = {};
};

// Asks the /a question and, unless the answer is N, encrypts (or decrypts)
// the file while its line shows how far it got; then the outcome's
// message. failed receives what the report's line adds after its suffix:
// what an I/O error or a failed open hit, what a file cut short lacks,
// the passes left out of a wipe a break cut short.
FileResult EncryptFileLine(const BatchFile& file, std::string& failed);
FileResult DecryptFileLine(const BatchFile& file, std::string& failed);

// Checks the file (and, with a sink, writes its plaintext there) while its
// line shows how far it got, then the outcome's message. Fatal when the
// sink failed or the source could not be closed: the run cannot go on.
FileResult VerifyFileLine(const BatchFile& file, OutputSink* sink, VerifyOutcome& outcome);

// Mode v: the file's line with its status; reportText receives the text
// that begins its report line, failed what a failed open or read hit
// (IoFailureText). Failed when it cannot be opened or its header read,
// Fatal when it cannot be closed.
FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, const FileLineStyle& style,
                          std::string& reportText, std::string& failed);
