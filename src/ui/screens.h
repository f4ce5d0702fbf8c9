// The two fixed screens (the title box with the version line, and usage)
// and the batch run's lines that carry a text of variable length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr char ProgramVersion[] = VK_VERSION;  // the project's version, from CMakeLists.txt

// Light green box, green version line; leaves light grey on black in force.
// A console narrower than the box gets its two lines without the frame.
void ShowTitle();

// One slash option's line of the usage screen.
struct SlashOptionHelp {
  std::string_view Syntax, Help;  // "/d#####", and what it does
};

// The usage screen in green and light grey, with a line for each option;
// leaves light grey in force.
void ShowUsage(std::span<const SlashOptionHelp> options);

// One long option's line under the usage screen (vk --help).
struct LongOptionHelp {
  std::string_view Name, ValueName, Help;
};

// "LINUX-OPTIONEN :" in green, then one light grey line for each option,
// the descriptions lined up; leaves light grey in force.
void ShowLongOptions(std::span<const LongOptionHelp> options);

// "■ suche nach '<pattern>' ...", the pattern shortened in its middle
// where the line would not fit the console.
void ShowSearch(std::string_view pattern);

// One line for each of the first five read-only files a pattern found,
// which stay as they are, then the count of the rest.
void ShowReadOnlySkipped(const std::vector<std::string>& names);
// Likewise for the files FAT marks hidden or system, which no search finds.
void ShowHiddenSkipped(const std::vector<std::string>& names);

// "■ " and a text of this system's own, broken at blanks where it would
// pass the row (80 columns in a log), its further rows under its text.
void ShowNote(std::string_view text);

// "■ Velkaris bearbeitete …": the run's totals, broken at blanks where the
// console is narrower than the line.
void ShowSummary(int64_t processed, int64_t succeeded);
