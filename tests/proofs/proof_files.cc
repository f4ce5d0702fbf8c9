#include "proofs/proof_files.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cipher/buffer_modes.h"
#include "cipher/cipher.h"
#include "format/file_header.h"

std::string TestData(std::size_t count, uint32_t seed) {
  std::string data(count, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

bool DecryptWhole(const std::string& file, std::string& plain) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>(ProofPassword));
  if (key == nullptr) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const HeaderKind kind = RecognizeHeader(bytes, std::min(file.size(), OldHeaderSize));
  if (kind == HeaderKind::NotEncrypted) return false;
  const std::size_t headerSize = kind == HeaderKind::Old ? OldHeaderSize : CurrentHeaderSize;
  if (file.size() < headerSize) return false;
  const FileHeader header = DecodeHeader(bytes, headerSize);
  if (file.size() != headerSize + BodyLength(header.SourceSize)) return false;
  std::vector<uint8_t> body(bytes + headerSize, bytes + file.size());
  const auto length = static_cast<uint32_t>(body.size());
  uint32_t right = header.InitRight, left = header.InitLeft;
  const uint32_t checksum = kind == HeaderKind::Old
                                ? EcbDecryptBuffer(*key, body.data(), length)
                                : CbcDecryptBuffer(*key, body.data(), length, right, left);
  if (checksum != header.Checksum) return false;
  plain.assign(reinterpret_cast<const char*>(body.data()), header.SourceSize);
  return true;
}

bool DecryptsTo(const std::string& file, const std::string& plain) {
  std::string decrypted;
  return DecryptWhole(file, decrypted) && decrypted == plain;
}

std::string LineOf(const std::string& output, const std::string& file) {
  std::string shown = " ";
  shown += file;
  shown += "  ";
  std::istringstream lines(output);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (!found.empty() && line.starts_with("    ")) {
      found += "\n" + line;  // a notice that would pass column 80 of a log goes below
    } else if (!found.empty()) {
      break;
    } else if (line.find(shown) != std::string::npos ||
               line.ends_with(shown.substr(0, shown.size() - 2))) {
      found = line;
    }
  }
  return found;
}
