// Decrypting one encrypted file (either format) back to its plaintext,
// through VK.TMP; a wrong password is found by the checksum.
#pragma once

#include <string_view>

#include "ops/file_result.h"

// Arguments as for EncryptFile.
FileResult DecryptFile(std::string_view name, std::string_view dir, std::string_view counter);
