#include "ui/file_line.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/line_break.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"

namespace {

constexpr uint8_t OddPassChar = 219;   // full block
constexpr uint8_t EvenPassChar = 178;  // dark shade
constexpr int MessageIndent = 4;       // a message on a line of its own

uint8_t PassChar(int pass) {
  return pass % 2 == 1 ? OddPassChar : EvenPassChar;
}

// text broken at blanks into lines of room cells, each indented.
std::string OnLinesOfItsOwn(std::string_view text, int indent, int room) {
  std::string lines = BreakAtBlanks(text, room - indent);
  for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2)
    lines.insert(at + 2, Blanks(indent));
  return Blanks(indent) + lines;
}

}  // namespace

FileLine::FileLine(const FileLineStyle& style, std::string_view counter, uint8_t barChar)
    : style_(style), counter_(counter), barChar_(barChar) {}

void FileLine::Start(std::string_view verb, std::string_view name) {
  verb_ = verb;
  name_ = name;
  held_ = !style_.Progress;
  if (!held_) Draw(0);
}

void FileLine::Draw(int cut) {
  width_ = Con().Width();
  cut_ = cut;
  const Layout l = LayOut(style_, verb_, name_, counter_, barChar_ != 0, width_);
  const int field = l.Field - cut_;
  std::string shown = Shown(name_);
  if (field < Cells(name_)) shown = ShortenMiddle(shown, field);
  WriteText(l.Head + Blanks(field - Cells(shown)) + shown + l.Target);
  sx_ = Con().WhereX();
  sy_ = Con().WhereY();
  frame_ = l.Frame;
  barWidth_ = l.Bar;
  shownCounter_ = l.Counter;
}

void FileLine::Show() {
  if (!held_) return;
  held_ = false;
  Draw(0);
}

void FileLine::End() const {
  if (held_) return;
  if (noteBelow_ && Con().WhereY() <= sy_ + 1) {  // on to the row after the break's words
    Con().GotoXY(1, sy_ + 1);
    WriteLine();
    return;
  }
  // A line that stays: one with a message below it, or the failure of a
  // run that shows no progress.
  if (ownLine_ || noteBelow_ || !style_.Progress) {
    if (Con().WhereX() > 1) WriteLine();
  } else if (style_.NoScroll) {
    Con().GotoXY(1, sy_);
  } else {
    WriteLine();
  }
}

void FileLine::Notice(std::string_view text) {
  Message(text);
  End();
}

void FileLine::Message(std::string_view text) {
  Show();
  const std::string_view words = Trimmed(text);
  const int room = RowCells();
  int need = Con().WhereX() - 1 + Cells(words) - room;
  // A log gets each line once, as it stands: its name is never redrawn.
  if (need > 0 && Con().HasEdge() && Con().WhereX() == sx_ && Con().WhereY() == sy_) {
    const Layout l = LayOut(style_, verb_, name_, counter_, barChar_ != 0, Con().Width());
    if (l.Field - cut_ - need >= std::min(Cells(name_), MinNameCells)) {
      Con().GotoXY(1, sy_);
      Draw(cut_ + need);
      need = 0;
    }
  }
  if (need <= 0) {
    const int left = room - Con().WhereX() + 1;  // trailing blanks as far as they fit
    WriteText(std::string(words) + Blanks(std::min(Cells(text), left) - Cells(words)));
  } else if (Con().WhereX() == 1) {
    WriteText(BreakAtBlanks(words, room));
  } else {
    MessageBelow(words, Cells(text));
  }
}

void FileLine::MessageBelow(std::string_view words, int covers) {
  // Blanks over the rest of the row first: with NoScroll it may still
  // show the line of the file before. A log's row may be longer than
  // the room: what the message was to cover goes all the same.
  const int room = RowCells();
  int cover = room - Con().WhereX() + 1;
  if (!Con().HasEdge()) cover = std::max(cover, covers);
  WriteText(Blanks(cover) + "\r\n" + OnLinesOfItsOwn(words, MessageIndent, room));
  ownLine_ = true;
}

bool FileLine::Message(std::string_view text, std::string_view detail) {
  if (detail.empty()) {
    Message(text);
    return false;
  }
  Show();
  const std::string joined = std::string(Trimmed(text)) + " " + std::string(detail) + ".";
  if (Con().WhereX() - 1 + Cells(joined) <= RowCells()) {
    Message(joined + Blanks(Cells(text) - Cells(joined)));
    return false;
  }
  Message(text);
  MessageBelow(std::string(detail) + ".", 0);
  return true;
}

void FileLine::Result(std::string_view text) {
  ToStatus();
  const int cover = barWidth_ + 2 * frame_ + Cells(Trimmed(shownCounter_));
  Message(std::string(text) + Blanks(cover - Cells(text)));
  End();
}

void FileLine::ToStatus() {
  Show();
  Con().GotoXY(sx_, sy_);
}

void FileLine::DrawBody() {
  WriteText(SizeDisplay(bodySize_, barWidth_, frame_) + shownCounter_);
  Con().GotoXY(sx_ + frame_, sy_);
  bar_ = ProgressBar(barWidth_, barChar_, bodySize_);
  if (stage_ == Stage::Wipe) {
    bar_.Fill();
    Con().GotoXY(sx_ + frame_, sy_);
    bar_ = ProgressBar(barWidth_, PassChar(pass_), total_);
  }
  bar_.Advance(done_);
}

// The line in progress drawn anew for the new width, over what it was.
void FileLine::Redraw() {
  Con().GotoXY(1, sy_);
  Draw(0);
  WriteText(Blanks(Con().Width() - Con().WhereX()));
  Con().GotoXY(sx_, sy_);
  DrawBody();
}

void FileLine::Restart() {
  stage_ = Stage::Prefix;
  done_ = 0;
  // The size display and the bar then cover what the first try drew.
  if (!held_) Con().GotoXY(sx_, sy_);
}

void FileLine::BodyStarts(uint32_t size) {
  stage_ = Stage::Body;
  bodySize_ = size;
  total_ = size;
  done_ = 0;
  if (style_.Progress) DrawBody();
}

bool FileLine::Resized() const {
  return width_ != 0 && Con().Width() != width_;  // 0: never drawn
}

void FileLine::BodyAdvanced(int64_t bytesDone) {
  done_ = bytesDone;
  if (!style_.Progress) return;
  if (Resized()) return Redraw();
  bar_.Advance(bytesDone);
}

void FileLine::BodyComplete() {
  done_ = total_;
  if (!style_.Progress) return;
  if (Resized()) Redraw();
  bar_.Fill();
}

void FileLine::WipeStarts() {
  if (style_.Progress) Con().GotoXY(sx_ + frame_, sy_);
}

void FileLine::WipePassStarts(int pass, uint64_t size) {
  stage_ = Stage::Wipe;
  pass_ = pass;
  total_ = static_cast<int64_t>(size);
  done_ = 0;
  if (style_.Progress) bar_ = ProgressBar(barWidth_, PassChar(pass), total_);
}

void FileLine::WipeAdvanced(int64_t bytesDone) {
  BodyAdvanced(bytesDone);
}

// The wipe goes on to the end of its pass, which may take a while: the
// user learns at once that the break was seen and what it will do: in
// the counter's place, else on the row below, indented (a log has room).
void FileLine::BreakWaits() {
  if (breakSaid_ || !style_.Progress) return;
  breakSaid_ = true;
  const std::string words = "Abbruch nach dieser Datei ...";
  const int x = Con().WhereX();
  int y = Con().WhereY();
  const int at = sx_ + barWidth_ + 2 * frame_;
  const int room = Con().Width() - at + 1;
  if (Cells(words) + 2 <= room) {
    shownCounter_ = "  " + words;
    Con().GotoXY(at, sy_);
    WriteText(shownCounter_);  // longer than any counter it covers
  } else {
    Con().GotoXY(1, sy_);
    WriteText("\r\n");
    const bool scrolled = Con().WhereY() == sy_;  // the line moved up a row
    const std::string below = Blanks(MessageIndent) + words;
    WriteText(below + Blanks(Con().Width() - Cells(below)));
    noteBelow_ = true;
    if (scrolled) {
      --sy_;
      --y;
      Con().GotoXY(sx_, sy_);
      DrawBody();  // the bars where the row now is
    }
  }
  Con().GotoXY(x, y);
}

void FileLine::WipePassEnds(int /*pass*/, bool last) {
  done_ = total_;
  if (!style_.Progress) return;
  if (Resized()) Redraw();
  bar_.Fill();
  if (!last) bar_.MoveToStart();
}

bool ConfirmFile(std::string_view question, std::string_view name) {
  WriteText("\r\n");
  constexpr int AnswerCells = 8;  // " <j/n> ?"
  const int room = Con().Width() - Cells(question) - AnswerCells;
  WriteLine(std::string(question) + ShortenMiddle(Shown(name), std::max(room, 3)) + " <j/n> ?");
  return AskYesNo();
}
