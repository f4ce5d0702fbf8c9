#include "format/pax_tar.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t NameField = 100;

// An octal number in a field of width bytes: width - 1 digits and a NUL;
// a value too large for them is the pax header's to carry.
void PutOctal(char* field, std::size_t width, uint64_t value) {
  std::memset(field, '0', width - 1);
  field[width - 1] = '\0';
  for (std::size_t i = width - 1; i-- > 0 && value != 0; value >>= 3)
    field[i] = static_cast<char>('0' + (value & 7));
}

bool FitsOctal(uint64_t value, std::size_t width) {
  return value < (uint64_t{1} << (3 * (width - 1)));
}

// One ustar header block: name (cut to its field), type, size and the rest.
std::string UstarBlock(std::string_view name, char type, uint64_t size, uint32_t mode,
                       int64_t seconds, uint32_t owner, uint32_t group) {
  std::string block(TarBlockSize, '\0');
  char* b = block.data();
  std::memcpy(b, name.data(), std::min(name.size(), NameField));
  PutOctal(b + 100, 8, mode & 07777);
  PutOctal(b + 108, 8, FitsOctal(owner, 8) ? owner : 0);
  PutOctal(b + 116, 8, FitsOctal(group, 8) ? group : 0);
  PutOctal(b + 124, 12, FitsOctal(size, 12) ? size : 0);
  PutOctal(b + 136, 12,
           seconds > 0 && FitsOctal(static_cast<uint64_t>(seconds), 12)
               ? static_cast<uint64_t>(seconds)
               : 0);
  b[156] = type;
  std::memcpy(b + 257, "ustar", 6);  // with its NUL
  std::memcpy(b + 263, "00", 2);
  // The checksum counts its own field as eight blanks.
  std::memset(b + 148, ' ', 8);
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  PutOctal(b + 148, 7, sum);
  return block;
}

// "<length> key=value\n", where length counts the whole record.
std::string PaxRecord(std::string_view key, std::string_view value) {
  const std::size_t body = key.size() + value.size() + 3;  // blank, "=", line end
  std::size_t length = body + 1;
  while (std::to_string(length).size() + body != length)
    length = std::to_string(length).size() + body;
  return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

// Whether text is well-formed UTF-8, as a pax path record must be unless
// a hdrcharset record says otherwise.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int more = lead < 0x80                             ? 0
                     : lead >= 0xC2 && lead < 0xE0           ? 1
                     : (lead & 0xF0) == 0xE0                 ? 2
                     : (lead & 0xF8) == 0xF0 && lead <= 0xF4 ? 3
                                                             : -1;
    if (more < 0 || text.size() - i - 1 < static_cast<std::size_t>(more)) return false;
    for (int k = 0; k < more; ++k)
      if ((static_cast<unsigned char>(text[++i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Seconds and their fraction as pax writes a time, for ns >= 0.
std::string PaxTime(int64_t ns) {
  std::string digits = std::to_string(ns % 1000000000);
  digits.insert(0, 9 - digits.size(), '0');
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return std::to_string(ns / 1000000000) + (digits.empty() ? "" : "." + digits);
}

// The pax records the ustar header cannot carry; empty when none is needed.
std::string PaxRecords(const TarEntry& e) {
  std::string records;
  // A name that fits the ustar field goes there as its bytes, as every
  // reader takes them; a longer one needs a path record, which is UTF-8
  // unless hdrcharset says it is not (GNU tar warns at that record).
  if (e.Name.size() > NameField) {
    if (!IsUtf8(e.Name)) records += PaxRecord("hdrcharset", "BINARY");
    records += PaxRecord("path", e.Name);
  }
  // Readers disagree on the fraction of a time before 1970: such a time
  // is stored as 1970 itself.
  if (e.ModifiedNs > 0 && e.ModifiedNs % 1000000000 != 0)
    records += PaxRecord("mtime", PaxTime(e.ModifiedNs));
  // 8 GiB and more: a file put in as it is (a decrypted one is under 2 GiB).
  if (!FitsOctal(e.Size, 12)) records += PaxRecord("size", std::to_string(e.Size));
  if (!FitsOctal(e.Owner, 8)) records += PaxRecord("uid", std::to_string(e.Owner));
  if (!FitsOctal(e.Group, 8)) records += PaxRecord("gid", std::to_string(e.Group));
  return records;
}

int64_t WholeSeconds(int64_t ns) {
  return ns >= 0 ? ns / 1000000000 : 0;
}

}  // namespace

std::size_t TarPadding(uint64_t size) {
  return static_cast<std::size_t>((TarBlockSize - size % TarBlockSize) % TarBlockSize);
}

std::string TarEntryHeader(const TarEntry& e) {
  std::string header;
  const std::string records = PaxRecords(e);
  const int64_t seconds = WholeSeconds(e.ModifiedNs);
  if (!records.empty()) {
    // The extended header's own name only helps a reader that lacks pax.
    const std::size_t slash = e.Name.rfind('/');
    const std::string base = slash == std::string::npos ? e.Name : e.Name.substr(slash + 1);
    const std::string name = "PaxHeaders/" + base;
    header += UstarBlock(name, 'x', records.size(), 0644, seconds, 0, 0);
    header += records;
    header.append(TarPadding(records.size()), '\0');
  }
  // A name the pax header carries is cut here; a reader takes the header's.
  header += UstarBlock(e.Name, '0', e.Size, e.Mode, seconds, e.Owner, e.Group);
  return header;
}
