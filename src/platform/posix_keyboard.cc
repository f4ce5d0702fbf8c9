#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "platform/terminal_mode.h"

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// Esc is taken as the Esc key.
constexpr int EscapeWaitMs = 50;

}  // namespace

Keyboard::Keyboard(int fd) : fd_(fd), terminal_(HoldKeyMode(fd)) {}

void Keyboard::Release() {
  if (terminal_) ReleaseKeyMode();
}

int Keyboard::ReadMore(int waitMs, bool (*takeResize)()) {
  for (;;) {
    // Drained before the tests, so that a signal after them still wakes the poll.
    DrainWake();
    if (BreakSignalled()) return KeyBreak;
    if (TakeContinued()) return KeyContinued;
    if (takeResize != nullptr && takeResize()) return KeyResized;
    pollfd p[2] = {{fd_, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    const int ready = poll(p, p[1].fd < 0 ? 1 : 2, waitMs);
    if (ready < 0 && errno != EINTR) {
      ended_ = true;
      return 0;
    }
    if (ready == 0) return 0;
    // Interrupted, or woken by a signal: the tests above say why.
    if (ready > 0 && p[0].revents != 0) break;
  }
  char chunk[64];
  ssize_t got;
  while ((got = read(fd_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
  }
  if (got <= 0) {
    ended_ = true;
    failed_ = got < 0;
    return 0;
  }
  pending_.append(chunk, static_cast<std::size_t>(got));
  SecureZero(chunk, sizeof chunk);  // typed passwords pass through it
  return 1;
}

int Keyboard::ReadByte() {
  while (pending_.empty()) {
    if (ended_) return failed_ ? KeyReadFailed : KeyEndOfInput;
    const int more = ReadMore(-1, nullptr);
    if (more < 0) return more;
  }
  const int byte = static_cast<unsigned char>(pending_[0]);
  pending_[0] = 0;  // a password passes through it
  pending_.erase(0, 1);
  return byte;
}

int Keyboard::ReadKey(bool (*takeResize)()) {
  while (keys_.empty()) {
    if (pending_.empty()) {
      if (ended_) return KeyEndOfInput;
      const int more = ReadMore(-1, takeResize);
      if (more < 0) return more;
      continue;
    }
    std::vector<int> keys;
    std::size_t used = DecodeKey(pending_, !ended_, keys);
    if (used == 0) {
      // A sequence begun: wait for its rest, on a terminal only a moment.
      const int more = ReadMore(terminal_ ? EscapeWaitMs : -1, nullptr);
      if (more < 0) return more;
      if (more == 1) continue;
      used = DecodeKey(pending_, false, keys);
    }
    pending_.erase(0, used);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}
