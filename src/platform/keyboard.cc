#include "platform/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// Esc is taken as the Esc key.
constexpr int EscapeWaitMs = 50;

// Switches a terminal to single keys without echo for the life of one
// read, and back at once. ISIG stays on, so Ctrl-C still raises a break.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Keyboard::Keyboard(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

bool Keyboard::ReadMore(int waitMs) {
  if (waitMs >= 0) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
  }
  char chunk[64];
  ssize_t got;
  while ((got = read(fd_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
  }
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  pending_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

int Keyboard::ReadKey() {
  RawMode raw(fd_);
  while (keys_.empty()) {
    if (pending_.empty()) {
      if (ended_ || !ReadMore(-1)) return KeyEndOfInput;
      continue;
    }
    std::vector<int> keys;
    std::size_t used = DecodeKey(pending_, !ended_, keys);
    if (used == 0) {
      // A sequence begun: wait for its rest, on a terminal only a moment.
      if (ReadMore(terminal_ ? EscapeWaitMs : -1)) continue;
      used = DecodeKey(pending_, false, keys);
    }
    pending_.erase(0, used);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}
