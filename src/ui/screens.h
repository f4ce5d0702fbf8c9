// The two fixed screens: the title box with the version line, and usage.
#pragma once

constexpr char ProgramVersion[] = "5.81.012";

// Light green box, green version line; leaves light grey on black in force.
void ShowTitle();

// The usage screen in green and light grey; leaves light grey in force.
void ShowUsage();
