// vk: encrypts, decrypts and shows the status of files in the program's
// own encrypted format. One process runs one batch and ends.
#include "app/batch_run.h"
#include "ui/password_entry.h"
#include "app/command_line.h"
#include "app/program.h"
#include "app/run_settings.h"
#include "ui/screens.h"
#include "app/settings_file.h"
#include "platform/console.h"
#include "platform/system_console.h"

int main(int argc, char** argv) {
  SetConsole(OpenSystemConsole());
  SetArguments(argc, argv);
  if (!StartUp(argv[0])) ExitProgram(0);
  if (HelpRequested()) ExitProgram(0);
  ShowTitle();
  if (ArgumentCount() < 2) {
    ShowUsage();
    ExitProgram(0);
  }
  const int firstFileArg = ParseCommandLine();
  if (firstFileArg == 0) {
    WriteLine();
    WriteLine("Drücken Sie eine Taste ...");
    Con().ReadKey();
    ShowUsage();
    ExitProgram(0);
  }
  // The original's self-test of its own executable has no counterpart
  // here: the system's package manager guards installed files.
  if (RunSettings.SaveSettings == 1) {
    SaveSettingsFile();
  } else {
    LoadSettings();
  }
  if (RunSettings.Mode != ModeStatus && !EnterPassword()) ExitProgram(0);
  if (RunBatch(firstFileArg)) ExitProgram(1);
  WriteLine();
  WriteLine("Ein schwerer Fehler ist aufgetreten - Velkaris beendet.");
  WriteLine();
  ExitProgram(0);
}
