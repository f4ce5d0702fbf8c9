// Encrypted files made of arbitrary bytes: the header recognition and
// field decoding, the buffer routines on any length, and the decryption of
// the whole input as a file. Nothing may crash, hang or touch a path
// outside its scratch directory; a file that is not decrypted stays as it
// was, and a decrypted one is exactly as long as its header says. A header
// that claims more body than the file holds is rejected before anything
// is written.
//
// The low bits of the header's reserved first byte, which the format never
// reads, choose /c, wiping, random wiping and /m, so that the fuzzer
// reaches the success path without forging a checksum.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "cipher/buffer_modes.h"
#include "cipher/cipher.h"
#include "format/file_header.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/process.h"
#include "support/fault_file_system.h"

namespace {

constexpr const char* FuzzPassword = "Fuzzing1";  // the seed files are encrypted under it
constexpr const char* FileName = "FUZZ.DAT";

// The key of every run: the seed files are encrypted under FuzzPassword.
KeyHandle& Key() {
  static KeyHandle* const key = new KeyHandle;
  return *key;
}

void CheckHeaderRoundTrip(const uint8_t* data, std::size_t size, HeaderKind kind) {
  const bool old = kind == HeaderKind::Old || size < CurrentHeaderSize;
  const std::size_t length = old ? OldHeaderSize : CurrentHeaderSize;
  uint8_t again[CurrentHeaderSize];
  FUZZ_CHECK(EncodeHeader(DecodeHeader(data, length), old, again) == length);
  FUZZ_CHECK(Load32(again) == 0);
  FUZZ_CHECK(std::memcmp(again + 4, data + 4, length - 4) == 0);
  FUZZ_CHECK(RecognizeHeader(again, length) == kind);
}

uint32_t PlainWords(const std::vector<uint8_t>& plain) {
  uint32_t sum = 0;
  const std::size_t whole = plain.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 4) sum ^= Load32(&plain[i]);
  return sum;
}

// Encrypts a copy of the input in one go and in two pieces cut at a block
// boundary, then decrypts it; the tail past the whole blocks is never touched.
void CheckBufferModes(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> plain(data, data + size);
  const uint32_t length = static_cast<uint32_t>(size);
  const uint32_t cut = length / 16 * 8;
  const uint32_t sum = PlainWords(plain);
  std::vector<uint8_t> ecb = plain, cbc = plain, pieces = plain;
  FUZZ_CHECK(EcbEncryptBuffer(*Key(), ecb.data(), length) == sum);
  FUZZ_CHECK(EcbDecryptBuffer(*Key(), ecb.data(), length) == sum && ecb == plain);
  uint32_t right = 0x01234567, left = 0x89ABCDEF, pieceRight = right, pieceLeft = left;
  FUZZ_CHECK(CbcEncryptBuffer(*Key(), cbc.data(), length, right, left) == sum);
  const uint32_t firstSum = CbcEncryptBuffer(*Key(), pieces.data(), cut, pieceRight, pieceLeft);
  const uint32_t secondSum =
      CbcEncryptBuffer(*Key(), pieces.data() + cut, length - cut, pieceRight, pieceLeft);
  FUZZ_CHECK((firstSum ^ secondSum) == sum);
  FUZZ_CHECK(pieces == cbc && pieceRight == right && pieceLeft == left);
  for (std::size_t i = length / 8 * 8; i < size; ++i) FUZZ_CHECK(cbc[i] == plain[i]);
  right = 0x01234567, left = 0x89ABCDEF;
  FUZZ_CHECK(CbcDecryptBuffer(*Key(), cbc.data(), length, right, left) == sum && cbc == plain);
}

std::string MakeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vkfuzz.XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  return pattern + "/";
}

// The work buffers of a run, allocated once.
const WorkBufferSet& Buffers() {
  static WorkBufferSet* const buffers = [] {
    auto* made = new WorkBufferSet;
    FUZZ_CHECK(AllocateWorkBuffers(*made, 2));
    return made;
  }();
  return *buffers;
}

// Keyed once, with the console of a run. The directory's name lives to
// the end, when it is removed.
const std::string& Scratch() {
  static const std::string* const dir = [] {
    static FuzzConsole console;
    SetConsole(&console);
    Key() = KeySetup(reinterpret_cast<const uint8_t*>(FuzzPassword));
    FUZZ_CHECK(Key() != nullptr);
    const std::string* made = new std::string(MakeScratchDir());
    std::atexit([] { rmdir(Scratch().c_str()); });
    return made;
  }();
  return *dir;
}

void WriteWhole(const std::string& path, const uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  FUZZ_CHECK(fd >= 0);
  uint8_t chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  close(fd);
  return bytes;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  FUZZ_CHECK(d != nullptr);
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.push_back(e->d_name);
    }
  }
  closedir(d);
  return names;
}

RunSettings OptionsOf(uint8_t reserved) {
  RunSettings settings;
  settings.Mode = RunMode::Decrypt;
  settings.IgnoreChecksums = reserved & 1;
  settings.WipeSource = reserved >> 1 & 1;
  settings.WipeRandom = reserved >> 2 & 1;
  settings.KeepDateTime = reserved >> 3 & 1;
  return settings;
}

// Decrypts the file as the batch run does, through a recording file system.
FileResult DecryptAsBatch(FaultFileSystem& fs, const RunSettings& settings,
                          const std::string& dir) {
  DirHandle handle;
  FUZZ_CHECK(fs.OpenDirectory(CurrentDirectory, dir, handle) == FsError::None);
  const CryptSettings crypt = CryptSettingsOf(settings);
  const FileLineStyle style = LineStyleOf(settings);
  static CipherWorkers* const inline_ = new CipherWorkers(0);  // one thread: runs reproduce
  const CryptContext context{fs, *Key(), *inline_, Buffers(), crypt};
  std::string failed;
  const FileResult result =
      DecryptFileLine({context, {handle, handle, FileName}, dir, style, "1/1"}, failed);
  FUZZ_CHECK(fs.CloseDirectory(handle) == FsError::None);
  return result;
}

void CheckDecryption(const uint8_t* data, std::size_t size, HeaderKind kind) {
  const std::string& dir = Scratch();
  const uint32_t claimed = size >= OldHeaderSize ? Load32(data + 4) : 0;
  const std::size_t bodyStart = kind == HeaderKind::Old ? OldHeaderSize : CurrentHeaderSize;
  // A claim the file cannot hold, or one of 2^31 bytes or more, is damage.
  const bool claimTooLong = kind != HeaderKind::NotEncrypted &&
                            (claimed > 0x7FFFFFFF || bodyStart + BodyLength(claimed) > size);
  const RunSettings settings = OptionsOf(size > 0 ? data[0] : 0);
  const std::string path = dir + FileName;
  WriteWhole(path, data, size);
  BreakFlag = 0;
  FaultFileSystem fs(SystemFileSystem());
  const FileResult result = DecryptAsBatch(fs, settings, dir);
  for (const RecordedCall& call : fs.Calls()) {
    FUZZ_CHECK(!(claimTooLong && call.Kind == FsCall::Write));  // never a byte into VK.TMP
    FUZZ_CHECK(call.Path.rfind(dir, 0) == 0);
    FUZZ_CHECK(call.SecondPath.empty() || call.SecondPath.rfind(dir, 0) == 0);
  }
  FUZZ_CHECK(result == FileResult::Succeeded || result == FileResult::Failed);
  FUZZ_CHECK(!claimTooLong || result == FileResult::Failed);
  FUZZ_CHECK(Entries(dir) == std::vector<std::string>{FileName});
  const std::vector<uint8_t> after = ReadWhole(path);
  if (result == FileResult::Succeeded) {
    FUZZ_CHECK(kind != HeaderKind::NotEncrypted && after.size() == claimed);
  } else {
    FUZZ_CHECK(after == std::vector<uint8_t>(data, data + size));
  }
  unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Scratch();
  const HeaderKind kind = RecognizeHeader(data, size);
  FUZZ_CHECK(size >= OldHeaderSize || kind == HeaderKind::NotEncrypted);
  if (kind != HeaderKind::NotEncrypted) CheckHeaderRoundTrip(data, size, kind);
  CheckBufferModes(data, size);
  CheckDecryption(data, size, kind);
  return 0;
}
