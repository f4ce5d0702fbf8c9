// The password prompt and its line editor.
#pragma once

#include "app/run_settings.h"

// Asks for the password (twice when encrypting) unless /p gave it, and
// stores it in RunSettings.Password. False after "Die Passwörter sind nicht
// gleich." (Password then unchanged) or "Das Passwort ist zu kurz.".
// When the keys do not come from a terminal, each entry is one input line
// read without field or echo; a missing line is an empty text. A break
// signal during an entry ends it at once: "BENUTZERABBRUCH." and false.
bool EnterPassword();

// Reads one line of at most max (1..PasswordMaxLength) code page 437 bytes
// into text, showing what RunSettings.PasswordEcho says at the cursor
// (nothing when input is no terminal) within the console's width. Writes
// no line end. False when a break signal ended the entry (text empty).
[[nodiscard]] bool EditPasswordLine(PasswordText& text, int max);
