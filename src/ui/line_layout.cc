#include "ui/line_layout.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"

int Cells(std::string_view text) {
  return static_cast<int>(CellCount(text));
}

std::string_view Trimmed(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int Layout::CellCount() const {
  return Cells(Head) + Field + Cells(Target) + (Bar > 0 ? Bar + 2 * Frame : 0) + Cells(Counter);
}

namespace {

// The first count characters (not bytes) of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

std::string RightAligned(std::string_view text, int width) {
  return Blanks(width - Cells(text)) + Shown(text);
}

constexpr int MinBarWidth = 8;
constexpr int LongestStatusText = 32;  // "  Datei ist nicht verschlüsselt." of mode v

// Wider than 80 columns: the target whole when it fits beside the name's
// place, else the two share the room, the target shortened in its middle;
// the name's place is that of the pattern's longest name, as far as the
// line leaves room.
void Widen(Layout& l, const FileLineStyle& style, bool display, int room) {
  l.Field = std::max(l.Field, style.NameField);
  if (display && style.ToTargetDir) {
    const std::string dir = Shown(style.TargetDirText);
    const int spare = room - (l.CellCount() - l.Field) - 8;  // " nach " and "  "
    int dirCells = Cells(dir);
    if (l.Field + dirCells > spare)
      dirCells = std::clamp(std::max(spare / 2, spare - l.Field), std::min(dirCells, 4), dirCells);
    l.Target = " nach " + ShortenMiddle(dir, dirCells) + "  ";
  }
  const int reserve = display ? 0 : LongestStatusText;
  const int limit = room - reserve - (l.CellCount() - l.Field);
  l.Field = std::max(12, std::min(l.Field, limit));
}

// Takes cells from the line until it fits room, in this order: the
// counter's padding, the name's, the name down to its first and last
// characters, the counter, the target, the indent, the bar's frame, cells
// of the bar, and last more of the name.
void GiveWay(Layout& l, std::string_view verb, int nameCells, bool display, int room) {
  int excess = l.CellCount() - room;
  const auto take = [&excess](int available) {
    const int taken = std::clamp(excess, 0, std::max(available, 0));
    excess -= taken;
    return taken;
  };
  l.Counter.resize(l.Counter.size() - take(Cells(l.Counter) - Cells(Trimmed(l.Counter))));
  l.Field -= take(l.Field - std::min(nameCells, MinNameCells));
  if (excess > 0) {
    excess -= Cells(l.Counter);
    l.Counter.clear();
  }
  if (excess > 0 && display) {
    excess -= Cells(l.Target) - 2;
    l.Target = std::string(2, ' ');
  }
  if (excess > 0) {
    excess -= 2;
    l.Head = std::string(verb) + " ";
  }
  if (excess > 0 && display) {
    excess -= 3;  // the frame, and one of the two blanks before it
    l.Frame = 0;
    l.Target = std::string(1, ' ');
  }
  if (display) l.Bar -= take(l.Bar - MinBarWidth);
  l.Field -= take(l.Field - 3);
}

}  // namespace

Layout LayOut(const FileLineStyle& style, std::string_view verb, std::string_view name,
              std::string_view counter, bool display, int width) {
  const int room = width;
  const bool wide = width > 80 && Con().HasEdge();
  Layout l;
  l.Head = "  " + std::string(verb) + " ";
  l.Bar = display ? FileBarWidth : 0;
  if (display) {
    l.Counter = "  " + std::string(counter);
    if (!style.ToTargetDir) {
      l.Target = "  ";
    } else if (!wide) {
      l.Target = " nach " + Shown(FirstCharacters(style.TargetDirText, 4)) + "..  ";
    }
  }
  l.Field = std::max(12, Cells(name));
  if (wide) Widen(l, style, display, room);
  GiveWay(l, verb, Cells(name), display, room);
  return l;
}

std::string SizeDisplay(uint32_t size, int bar, int frame) {
  const std::string number = FormatThousands(size);
  std::string inner;
  if (bar >= FileBarWidth) {
    inner = RightAligned(number, 13) + " Bytes ";
  } else if (Cells(number) + 6 <= bar) {
    inner = RightAligned(number + " Bytes", bar);
  } else {
    inner = Cells(number) <= bar ? RightAligned(number, bar) : Blanks(bar);
  }
  return frame == 1 ? "[" + inner + "]" : inner;
}
