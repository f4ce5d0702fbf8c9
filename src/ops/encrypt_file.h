// Encrypting one selected file into the file format, through VK.TMP in
// the output directory; the source is replaced only by a complete result.
#pragma once

#include <string_view>

#include "ops/file_result.h"

// name: bare file name; dir: its directory ("" or ending in "/");
// counter: the batch run's "i/n" text, only displayed.
FileResult EncryptFile(std::string_view name, std::string_view dir, std::string_view counter);
