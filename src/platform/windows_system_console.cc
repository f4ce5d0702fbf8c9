#include <cstdlib>

#include "platform/system_console.h"
#include "platform/windows_unsupported.h"

// Without a console no screen can be shown: the program ends here, with
// a code that no convention of vk's gives, so that no batch file reads it
// as a run that went through.
std::unique_ptr<Console> OpenSystemConsole(int) {
  SayUnsupported("Die Konsole");
  std::exit(255);
}
