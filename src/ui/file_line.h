// A file's line on the screen in modes e, d and v: the prefix with the
// name, the size display with its progress bar, and the messages. It
// draws what it is told of the operation; the batch run tells it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/line_layout.h"
#include "ui/progress_bar.h"

// The screen side of one file's line: the prefix, then at the status
// position just after it the size display, the bar and the messages. Every
// row it writes ends in the console's last column at most: what does not fit
// is shortened, or goes to a line of its own.
class FileLine {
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

  // What the operation does, as CryptProgress hears it: drawn as it comes.
  // The file is done again: its body drawn anew from the start.
  void Restart();
  void BodyStarts(uint32_t size);
  void BodyAdvanced(int64_t bytesDone);
  void BodyComplete();
  void WipeStarts();
  void WipePassStarts(int pass, uint64_t size);
  void WipeAdvanced(int64_t bytesDone);
  void WipePassEnds(int pass, bool last);
  // A break waits while the source is wiped: said at once, once, in the
  // counter's place or on the row below.
  void BreakWaits();

 private:
  // words on lines of their own below the row, indented; the rest of the
  // row blanked first (in a log at least covers cells).
  void MessageBelow(std::string_view words, int covers);
  enum class Stage { Prefix, Body, Wipe };
  void Draw(int cut);    // the prefix, the name cut by cut cells more than it must be
  void Show();           // a line held back (no progress) is written now
  void DrawBody();       // the size display, the counter and the bars so far
  bool Resized() const;  // the console's width changed since the line was laid out
  void Redraw();         // at the new width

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
  ProgressBar bar_{FileBarWidth, 0, 0};
};

// Writes the /a question for name ("Verschlüssele " + name + " <j/n> ?"),
// the name shortened to fit, and waits for the answer: true for J.
bool ConfirmFile(std::string_view question, std::string_view name);
