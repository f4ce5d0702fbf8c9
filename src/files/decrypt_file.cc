#include "files/decrypt_file.h"

// Placeholder until the decryption lands; replaced by the real operation.
FileResult DecryptFile(std::string_view, std::string_view, std::string_view) {
  return Failed;
}
