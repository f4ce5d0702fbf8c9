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
void Widen(Layout& layout, const FileLineStyle& style, bool display, int room) {
  layout.Field = std::max(layout.Field, style.NameField);
  if (display && style.TargetDirGiven) {
    const std::string dir = Shown(style.TargetDirText);
    const int spare = room - (layout.CellCount() - layout.Field) - 8;  // " nach " and "  "
    int dirCells = Cells(dir);
    if (layout.Field + dirCells > spare)
      dirCells =
          std::clamp(std::max(spare / 2, spare - layout.Field), std::min(dirCells, 4), dirCells);
    layout.Target = " nach " + ShortenMiddle(dir, dirCells) + "  ";
  }
  const int reserve = display ? 0 : LongestStatusText;
  const int limit = room - reserve - (layout.CellCount() - layout.Field);
  layout.Field = std::max(12, std::min(layout.Field, limit));
}

// Takes cells from the line until it fits room, in this order: the
// counter's padding, the name's, the name down to its first and last
// characters, the counter, the target, the indent, the bar's frame, cells
// of the bar, and last more of the name.
void GiveWay(Layout& layout, std::string_view verb, int nameCells, bool display, int room) {
  int excess = layout.CellCount() - room;
  const auto take = [&excess](int available) {
    const int taken = std::clamp(excess, 0, std::max(available, 0));
    excess -= taken;
    return taken;
  };
  layout.Counter.resize(layout.Counter.size() -
                        take(Cells(layout.Counter) - Cells(Trimmed(layout.Counter))));
  layout.Field -= take(layout.Field - std::min(nameCells, MinNameCells));
  if (excess > 0) {
    excess -= Cells(layout.Counter);
    layout.Counter.clear();
  }
  if (excess > 0 && display) {
    excess -= Cells(layout.Target) - 2;
    layout.Target = std::string(2, ' ');
  }
  if (excess > 0) {
    excess -= 2;
    layout.Head = std::string(verb) + " ";
  }
  if (excess > 0 && display) {
    excess -= 3;  // the frame, and one of the two blanks before it
    layout.Frame = 0;
    layout.Target = std::string(1, ' ');
  }
  if (display) layout.Bar -= take(layout.Bar - MinBarWidth);
  layout.Field -= take(layout.Field - 3);
}

}  // namespace

Layout LayOut(const FileLineStyle& style, std::string_view verb, std::string_view name,
              std::string_view counter, bool display, int width) {
  const int room = width;
  const bool wide = width > 80 && Con().HasEdge();
  Layout layout;
  layout.Head = "  " + std::string(verb) + " ";
  layout.Bar = display ? FileBarWidth : 0;
  if (display) {
    layout.Counter = "  " + std::string(counter);
    if (!style.TargetDirGiven) {
      layout.Target = "  ";
    } else if (!wide) {
      layout.Target = " nach " + Shown(FirstCharacters(style.TargetDirText, 4)) + "..  ";
    }
  }
  layout.Field = std::max(12, Cells(name));
  if (wide) Widen(layout, style, display, room);
  GiveWay(layout, verb, Cells(name), display, room);
  return layout;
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
