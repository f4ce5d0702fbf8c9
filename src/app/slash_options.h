// The slash options (/a, -or7, /dDIR): the one table that the parse, the
// usage screen and VK.INI's record all read, so that an option is added
// or changed in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/run_settings.h"
#include "app/settings_file.h"
#include "ui/screens.h"

// What an option does with its letter and the rest of its argument.
enum class SlashAction : uint8_t {
  Flag,       // sets Field to Sets
  TargetDir,  // /dDIR
  Wipe,       // /o{r}{N}: sets Field (WipeSource) to Sets, and the wipe's manner
  Password,   // /p, with the words of a quoted password
  Echo,       // /sN
  Ignored,    // /? beside other arguments: the usage screen comes only alone
};

constexpr int NotInRecord = -1;

struct SlashOption {
  char Letter;  // lower case, as the usage screen and --settings show it
  SlashAction Action;
  SlashOptionHelp Usage = {};          // its line of the usage screen; no Syntax for none
  bool RunSettings::*Field = nullptr;  // Flag, Wipe: the setting it switches
  bool Sets = true;                    // ... to this value
  int RecordOffset = NotInRecord;      // the byte of VK.INI's record that keeps it
};

// Every slash option, in the usage screen's order.
std::span<const SlashOption> KnownSlashOptions();

// The option an argument names by its letter after the introducer, in
// either case ("/A", "-or7"); null for none.
const SlashOption* FindSlashOption(std::string_view arg);

// The option whose setting VK.INI's record keeps at offset; null for none.
const SlashOption* SlashOptionKeptAt(int offset);

// The usage screen's option lines, in its order.
std::vector<SlashOptionHelp> SlashOptionUsage();
