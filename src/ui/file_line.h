// A file's line on the screen in modes e, d and v: the prefix with the
// name, the size display with its progress bar, and the message that an
// operation's outcome stands for.
#pragma once

#include <string>
#include <string_view>

#include "ops/crypt_file.h"
#include "ops/file_result.h"
#include "ui/status_line.h"

constexpr int FileBarWidth = 20;         // the cells between "[" and "]" of the size display
constexpr int SizeDisplayWidth = 22;     // "[" + 13 digits + " Bytes ]"
constexpr uint8_t EncryptBarChar = 176;  // light shade
constexpr uint8_t DecryptBarChar = 177;  // medium shade

struct FileLineStyle {
  bool NoScroll = true;      // the next file's line overwrites this one (unless /l)
  bool ConfirmEach = false;  // /a: ask before each file
  bool ToTargetDir = false;
  std::string TargetDirText;  // /d as given, with its closing "/"
  std::string OutputDirText;  // the directory VK.TMP is made in, as shown in messages
};

// The screen side of one file's line: the prefix, then at the status
// position just after it the size display, the bar and the messages.
class FileLine : public CryptProgress {
 public:
  FileLine(const FileLineStyle& style, std::string_view counter, uint8_t barChar);
  // Writes the prefix ("  verschlüssele " + name ...) and remembers the status position.
  void Start(std::string_view verb, std::string_view name);
  // Leaves the line: back over it when not scrolling, else to the next line.
  void End() const;
  // A message at the cursor, then End.
  void Notice(std::string_view text) const;
  void ToStatus() const;

  void BodyStarts(uint32_t size) override;
  void BodyAdvanced(int64_t bytesDone) override;
  void BodyComplete() override;
  bool BreakRequested() override;  // a break signal since the last poll
  void WipeStarts() override;
  void WipePassStarts(int pass, uint64_t size) override;
  void WipeAdvanced(int64_t bytesDone) override;
  void WipePassEnds(int pass, bool last) override;

 private:
  const FileLineStyle& style_;
  std::string_view counter_;
  std::string shownCounter_;  // the counter with what padding fits
  uint8_t barChar_;
  int sx_ = 0, sy_ = 0;
  StatusLine bar_{FileBarWidth, 0, 0};
};

// Asks the /a question and, unless the answer is N, encrypts (or decrypts)
// the file while its line shows how far it got; then the outcome's message.
// counter is the "i/count" text shown after the size display.
FileResult EncryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter);
FileResult DecryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter);

// Mode v: the file's line with its status; statusText receives the text
// that begins its report line. Failed when it cannot be opened, Fatal
// when it cannot be closed.
FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, std::string& reportText);
