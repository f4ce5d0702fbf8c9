#include "platform/system_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Captures what a console writes to its output descriptor.
class Capture {
 public:
  Capture() {
    EXPECT_EQ(pipe2(fds_, O_NONBLOCK), 0);
    null_ = open("/dev/null", O_RDONLY);
  }
  ~Capture() {
    close(fds_[0]);
    close(fds_[1]);
    close(null_);
  }
  int out() const { return fds_[1]; }
  int in() const { return null_; }
  std::string Read() {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fds_[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
    return text;
  }

 private:
  int fds_[2];
  int null_;
};

// One file's line as the per-file operations draw it: prefix, size
// display, bar cells over it, then back to column 1 for the next file.
void DrawFileLine(Console& con, const char* name) {
  con.Write("  verschlüssele ");
  con.Write(name);
  con.Write("  ");
  const int x = con.WhereX(), y = con.WhereY();
  con.Write("[          100 Bytes ]  1/2");
  con.GotoXY(x + 1, y);
  con.Write("░░░░░░░░░░░░░░░░░░░░");
  con.GotoXY(1, y);
}

TEST(PlainConsole, KeepsEachOverwrittenLineOnceWithoutBarCells) {
  Capture capture;
  {
    PlainConsole con(capture.out(), capture.in());
    con.Write("■ Bearbeitung\r\n");
    DrawFileLine(con, "   A.TXT");
    DrawFileLine(con, "   B.TXT");
    con.Write("\r\n");  // moves below the last file's line, as on the screen
    con.Write("\r\n\r\nEnde");
  }
  EXPECT_EQ(capture.Read(),
            "■ Bearbeitung\n"
            "  verschlüssele    A.TXT  [          100 Bytes ]  1/2\n"
            "  verschlüssele    B.TXT  [          100 Bytes ]  1/2\n"
            "\n"
            "\n"
            "Ende\n");
}

// Format characters too (a right-to-left override, a line separator):
// whatever text reaches the console, no name reads as another there.
TEST(PlainConsole, WritesControlCharactersOfNamesAsQuestionMarks) {
  Capture capture;
  {
    PlainConsole con(capture.out(), capture.in());
    con.Write("a\x1b[2Jb\tc\xff\u202Ed\u2028e\r\n");
  }
  EXPECT_EQ(capture.Read(), "a?[2Jb?c??d?e\n");
}

// Writes a password field as the editor does and waits for a key, which
// shows the unfinished line on the prompt terminal (the input has ended).
void WriteField(Console& con) {
  con.Write("Passwort >");
  con.KeepRestOfLineOffLog();
  con.Write("geheim<");
  EXPECT_EQ(con.ReadKey(), KeyEndOfInput);
  con.Write("\r\nweiter\r\n");
}

// A field for the terminal reaches an output that is no terminal only up
// to its start; the prompt terminal gets it whole, and so does a dumb
// terminal that is the output itself.
TEST(PlainConsole, KeepsAFieldForTheTerminalOutOfTheOutput) {
  Capture out, prompt, dumb;
  {
    PlainConsole con(out.out(), out.in(), prompt.out());
    WriteField(con);
  }
  EXPECT_EQ(out.Read(), "Passwort >\nweiter\n");
  EXPECT_NE(prompt.Read().find("\rPasswort >geheim<\r\n"), std::string::npos);
  {
    PlainConsole con(dumb.out(), dumb.in(), dumb.out());
    WriteField(con);
  }
  EXPECT_NE(dumb.Read().find("\rPasswort >geheim<\nweiter\n"), std::string::npos);
}

// Each call makes a console of its own on the descriptor it is given.
TEST(PlainConsole, OneConsolePerDescriptor) {
  Capture first, second;
  {
    const std::unique_ptr<Console> a = OpenSystemConsole(first.out());
    const std::unique_ptr<Console> b = OpenSystemConsole(second.out());
    ASSERT_NE(a.get(), b.get());
    a->Write("erste\r\n");
    b->Write("zweite\r\n");
  }
  EXPECT_EQ(first.Read(), "erste\n");
  EXPECT_EQ(second.Read(), "zweite\n");
}

TEST(TerminalConsole, MovesRelativeToTheTrackedCursor) {
  Capture capture;
  TerminalConsole con(capture.out(), capture.in(), true);
  con.Write("ab\r\ncd");
  EXPECT_EQ(con.WhereX(), 3);
  EXPECT_EQ(con.WhereY(), 2);
  con.GotoXY(5, 1);
  con.GotoXY(1, 3);
  con.SetTextColor(ColorLightGreen);
  con.SetTextColor(ColorLightGrey);
  con.SetBackground(ColorBlack);
  con.Bell();
  // Colours go with the text they are for: none was written.
  EXPECT_EQ(capture.Read(), "ab\r\ncd\x1b[1A\r\x1b[4C\x1b[2B\r\a");
}

// Coloured text stands on black, readable on a light background too; the
// line end and grey text keep the terminal's own background.
TEST(TerminalConsole, ColouredTextOnBlack) {
  Capture capture;
  TerminalConsole con(capture.out(), capture.in(), true);
  con.SetTextColor(ColorLightGreen);
  con.SetBackground(ColorBlack);
  con.Write("Velkaris\r\n");
  con.SetTextColor(ColorLightGrey);
  con.Write("Text");
  EXPECT_EQ(capture.Read(), "\x1b[92m\x1b[40mVelkaris\r\x1b[49m\n\x1b[39mText");
}

TEST(TerminalConsole, NoColoursWhenTurnedOff) {
  Capture capture;
  TerminalConsole con(capture.out(), capture.in(), false);
  con.SetTextColor(ColorGreen);
  con.Write("■");
  EXPECT_EQ(capture.Read(), "■");
}

}  // namespace
