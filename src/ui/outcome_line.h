// The message that ends a file's line, for each outcome of an operation:
// where it goes on the line, and what follows it on lines of its own.
#pragma once

#include <string_view>

#include "ops/crypt_file.h"
#include "ops/file_status.h"
#include "ui/file_line.h"
#include "ui/outcome_texts.h"

// The outcome of encrypting or decrypting (texts: the direction's) on the
// file's line. outputDirText: where VK.TMP was made, as the user named it.
void ShowCryptOutcome(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                      const FileLineStyle& style, std::string_view outputDirText);

// Mode v: the file's status on its line.
void ShowStatus(FileLine& line, const FileStatus& status);
