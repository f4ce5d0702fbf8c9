// A file's line on the screen in modes e, d and v: the prefix with the
// name, the size display with its progress bar, and the message that an
// operation's outcome stands for.
#pragma once

#include <string>
#include <string_view>

#include "ops/crypt_file.h"
#include "ops/file_result.h"
#include "ui/progress_bar.h"

constexpr int FileBarWidth = 20;         // the cells between "[" and "]" of the size display
constexpr int SizeDisplayWidth = 22;     // "[" + 13 digits + " Bytes ]"
constexpr uint8_t EncryptBarChar = 176;  // light shade
constexpr uint8_t DecryptBarChar = 177;  // medium shade

// The texts in which the two directions differ. Where the two also differ
// in cursor moves and line ends, the code that writes them says so: both
// follow the screens the program always drew.
struct DirectionTexts {
  const char* Question;     // the /a question
  const char* Verb;         // of the line's prefix
  const char* WrongKind;    // the status test refused the file
  const char* IoError;      // encrypting: 8 trailing blanks, decrypting: 7
  const char* CloseFailed;  // the files of a rejected body could not be closed
  const char* NotDeleted;
  const char* NotWiped;
  const char* Replaced;     // the source's name changed while it was being removed
  const char* Changed;      // another program changed the source: the result stands, it stays
  const char* ChangedBack;  // likewise at the exchange: the source stands, the result went
  const char* ChangeLost;   // likewise, once the source had lost its name: the change went with it
  const char* Kept;         // a sync failed: the source stays under its name
  const char* InTemp;       // a sync failed: "… steht in " VK.TMP's path
  const char* Superseded;   // a sync failed: the result replaced the source all the same
  const char* DataWord;     // "Die … Daten stehen in …"
  uint8_t BarChar;
};

// Each direction's texts, as its outcomes write them.
extern const DirectionTexts EncryptTexts, DecryptTexts;

struct FileLineStyle {
  bool NoScroll = true;      // the next file's line overwrites this one (unless /l)
  bool ConfirmEach = false;  // /a: ask before each file
  bool ToTargetDir = false;
  std::string TargetDirText;  // /d as given, with its closing "/"
  std::string OutputDirText;  // the directory VK.TMP is made in, as shown in messages
  // Characters of the pattern's longest name: on a terminal wider than 80
  // columns its place is kept for every name, so that the bars line up.
  int NameField = 12;
  // False: only a file that fails gets its line (--stdout into a pipe,
  // where a pager's page is not to be written over).
  bool Progress = true;
  int WipePasses = 1;  // /oN: the passes a wipe that a break cuts short leaves out of
};

// The screen side of one file's line: the prefix, then at the status
// position just after it the size display, the bar and the messages. Every
// row it writes ends in the console's last column at most: what does not fit
// is shortened, or goes to a line of its own.
class FileLine : public CryptProgress {
 public:
  // barChar 0: a line without size display (mode v).
  FileLine(const FileLineStyle& style, std::string_view counter, uint8_t barChar);
  // Writes the prefix ("  verschlüssele " + name ...) and remembers the status position.
  void Start(std::string_view verb, std::string_view name);
  // Leaves the line: back over it when not scrolling, else to the next line.
  void End() const;
  // A message at the cursor, then End.
  void Notice(std::string_view text);
  // A message at the cursor. One that would pass the last column first
  // takes cells from the name (down to its first and last 6 characters),
  // else goes to a line of its own below, indented.
  void Message(std::string_view text);
  // text at the cursor and detail after it where both fit the row, else
  // detail on a line of its own below; true in that case.
  bool Message(std::string_view text, std::string_view detail);
  // A message at the status position, with blanks over the size display
  // and the counter as far as they reach, then End.
  void Result(std::string_view text);
  void ToStatus();

  void BodyStarts(uint32_t size) override;
  void BodyAdvanced(int64_t bytesDone) override;
  void BodyComplete() override;
  bool BreakRequested() override;  // a break signal since the last poll
  void WipeStarts() override;
  void WipePassStarts(int pass, uint64_t size) override;
  void WipeAdvanced(int64_t bytesDone) override;
  void WipePassEnds(int pass, bool last) override;
  bool WipeShouldStop() override;  // a break waits: it ends the run after this file
  // The passes done when a break cut the wipe short; 0 when it was not.
  int WipeCutAfter() const { return wipeCutAfter_; }

 private:
  // words on lines of their own below the row, indented; the rest of the
  // row blanked first (in a log at least covers cells).
  void MessageBelow(std::string_view words, int covers);
  enum class Stage { Prefix, Body, Wipe };
  void Draw(int cut);       // the prefix, the name cut by cut cells more than it must be
  void Show();              // a line held back (no progress) is written now
  void DrawBody();          // the size display, the counter and the bars so far
  bool Resized() const;     // the console's width changed since the line was laid out
  void Redraw();            // at the new width
  void AcknowledgeBreak();  // a break seen while wiping: said at once, in the counter's place

  const FileLineStyle& style_;
  std::string counter_;
  uint8_t barChar_;
  std::string verb_, name_;
  bool held_ = false;     // not written yet (no progress shown)
  bool ownLine_ = false;  // a message went to a line of its own
  int width_ = 0;         // the console's width the line was laid out for
  int cut_ = 0;           // cells a message took from the name
  int sx_ = 0, sy_ = 0;
  int frame_ = 1, barWidth_ = FileBarWidth;  // as laid out
  std::string shownCounter_;                 // the counter with what padding fits
  Stage stage_ = Stage::Prefix;
  uint32_t bodySize_ = 0;
  int64_t total_ = 0, done_ = 0;  // of the body, or of the wiping pass
  int pass_ = 0;
  bool breakSaid_ = false;
  bool noteBelow_ = false;  // the break's words went to the row below
  int wipeCutAfter_ = 0;
  ProgressBar bar_{FileBarWidth, 0, 0};
};

// Writes the /a question for name ("Verschlüssele " + name + " <j/n> ?"),
// the name shortened to fit, and waits for the answer: true for J.
bool ConfirmFile(std::string_view question, std::string_view name);

// The message for a file that lacks missing bytes of what its header
// claims: "unvollständig: N Bytes fehlen."
std::string MissingText(uint64_t missing);

// The system's reason in a user's words ("Datenträgerfehler"); the errno's
// name where no words fit it better.
std::string ReasonWords(FsError error);

// What an I/O error hit, in a few words ("VK.TMP schreiben: Datenträger
// voll"); empty when it is not known.
std::string IoFailureText(const IoFailure& failure);

// Asks the /a question and, unless the answer is N, encrypts (or decrypts)
// the file while its line shows how far it got; then the outcome's message.
// counter is the "i/count" text shown after the size display; failed
// receives what the report's line adds after its suffix: IoFailureText
// after an I/O error, the passes left out of a wipe a break cut short.
FileResult EncryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter,
                           std::string& failed);
FileResult DecryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter,
                           std::string& failed);

// Mode v: the file's line with its status; reportText receives the text
// that begins its report line, failed what a failed read hit
// (IoFailureText). Failed when it cannot be opened or its header read,
// Fatal when it cannot be closed.
FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, const FileLineStyle& style,
                          std::string& reportText, std::string& failed);
