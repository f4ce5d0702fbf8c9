#include "files/encrypt_file.h"

// Placeholder until the encryption lands; replaced by the real operation.
FileResult EncryptFile(std::string_view, std::string_view, std::string_view) {
  return Failed;
}
