/*
 * Makes repeatable test bytes, reads encrypted files back through the cipher and header functions,
 * and picks one file's lines out of a run's output. DecryptWhole takes both header kinds and
 * deciphers the entire body, while SampleDecryptsTo takes the current one alone and hands single
 * blocks to BlockDecryptsTo. Both settle header and exact length before they decipher anything.
 */
#include "proofs/proof_files.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "cipher/buffer_modes.h"
#include "cipher/cipher.h"
#include "format/file_header.h"

std::string TestData(std::size_t count, uint32_t seed) {
  std::string data(count, '\0');
  // Shifts and xors turn a state of 0 into 0 again; the + 1 keeps seed 0 from giving zero bytes
  // throughout.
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
  // A file shorter than the old header is offered with its real size, so nothing past its end is
  // read.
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
  // Drops what pads the body beyond SourceSize. Each failing return comes earlier and leaves plain
  // as it was.
  plain.assign(reinterpret_cast<const char*>(body.data()), header.SourceSize);
  return true;
}

bool DecryptsTo(const std::string& file, const std::string& plain) {
  std::string decrypted;
  return DecryptWhole(file, decrypted) && decrypted == plain;
}

namespace {

// Whether block j of body deciphers to plain's bytes there: the block
// before it gives the chain (its own plaintext, deciphered with none, is
// not looked at), the file's first block has the header's.
bool BlockDecryptsTo(const CipherKey& key, const FileHeader& header, const uint8_t* body,
                     std::size_t j, const std::string& plain) {
  uint8_t blocks[16];
  uint32_t right = header.InitRight, left = header.InitLeft;
  const std::size_t from = j == 0 ? 8 : 0;
  // The wanted block always lands at blocks + 8: j = 3 copies body bytes 16 to 31, j = 0 only
  // bytes 0 to 7.
  std::memcpy(blocks + from, body + 8 * j - (8 - from), 16 - from);
  (void)CbcDecryptBuffer(key, blocks + from, static_cast<uint32_t>(16 - from), right, left);
  // With 20 plain bytes, block 2 compares 4, not the padding. 8 * j must not exceed plain.size(),
  // or the subtraction wraps.
  const std::size_t count = std::min<std::size_t>(8, plain.size() - 8 * j);
  return std::memcmp(blocks + 8, plain.data() + 8 * j, count) == 0;
}

}  // namespace

bool SampleDecryptsTo(const std::string& file, const std::string& plain) {
  // Set up once for all calls.
  static const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>(ProofPassword));
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  if (key == nullptr || file.size() < CurrentHeaderSize ||
      RecognizeHeader(bytes, OldHeaderSize) != HeaderKind::Current)
    return false;
  const FileHeader header = DecodeHeader(bytes, CurrentHeaderSize);
  if (header.SourceSize != plain.size() ||
      file.size() != CurrentHeaderSize + BodyLength(header.SourceSize))
    return false;
  const std::size_t blocks = (file.size() - CurrentHeaderSize) / 8;
  constexpr std::size_t Spacing = 4096 / 8;
  // Of 1200 blocks this visits 0, 512, 1024 and 1199; from the last, j + Spacing ends the loop. An
  // empty body passes on header and length alone.
  for (std::size_t j = 0; j < blocks;
       j = j + Spacing < blocks || j + 1 == blocks ? j + Spacing : blocks - 1) {
    if (!BlockDecryptsTo(*key, header, bytes + CurrentHeaderSize, j, plain)) return false;
  }
  return true;
}

std::string LineOf(const std::string& output, const std::string& file) {
  // The leading blank keeps f1.dat from matching inside xf1.dat.
  std::string shown = " ";
  shown += file;
  shown += "  ";
  std::istringstream lines(output);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (!found.empty() && line.starts_with("    ")) {
      found += "\n" + line;  // a notice that would pass column 80 of a log goes below
    } else if (!found.empty()) {
      // Only the first match and its indented lines count; without one the result is empty.
      break;
    } else if (line.find(shown) != std::string::npos ||
               line.ends_with(shown.substr(0, shown.size() - 2))) {
      found = line;
    }
  }
  return found;
}
