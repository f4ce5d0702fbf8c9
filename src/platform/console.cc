#include "platform/console.h"

#include <cstdlib>

namespace {
Console* current = nullptr;
}

Console& Con() {
  if (current == nullptr) std::abort();  // a console is installed before any output
  return *current;
}

void SetConsole(Console* console) {
  current = console;
}
