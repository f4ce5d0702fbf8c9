/*
 * Holds the program's arguments: the count leaves out the program name, which stays at index 0.
 * Before SetArguments every lookup is empty.
 */
#include "frame/command_line.h"

namespace {
int argumentCount = 0;
char** argumentValues = nullptr;
}  // namespace

void SetArguments(int count, char** values) {
  argumentCount = count - 1;
  argumentValues = values;
}

int ArgumentCount() {
  return argumentCount;
}

std::string_view ArgumentAt(int i) {
  if (i < 0 || i > argumentCount || argumentValues == nullptr) return {};
  return argumentValues[i];
}
