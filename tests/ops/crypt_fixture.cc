#include "ops/crypt_fixture.h"

#include <cstdlib>
#include <memory>

#include "app/batch_run.h"
#include "cipher/cipher.h"
#include "fs/directory.h"
#include "fs/file.h"
#include "ops/wipe_file.h"
#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// Where a CryptTest's files lie in memory: as long as a directory of
// mkdtemp's, so that the lines that name it are laid out alike.
constexpr const char* MemoryScratch = "/tmp/vktest-memory";

std::unique_ptr<MemoryFileSystem> ScratchInMemory() {
  auto memory = std::make_unique<MemoryFileSystem>();
  EXPECT_EQ(memory->MakeDirectories(MemoryScratch), FsError::None);
  return memory;
}

struct TestState {
  explicit TestState(FileSystem* disk)
      : Memory(disk == nullptr ? ScratchInMemory() : nullptr), Fs(disk ? *disk : *Memory) {
    Use(1);
    Fs.RefuseLeases(true);  // the tests' own writers run in this thread
  }
  std::unique_ptr<MemoryFileSystem> Memory;  // null where the files are on the disk
  RunSettings Settings;
  FaultFileSystem Fs;
  WorkBufferSet Buffers;
  KeyHandle Key;
  std::unique_ptr<CipherWorkers> Workers;
  std::string Failed;  // the last line's words for an I/O error, as the report gets them
  ~TestState() { FreeWorkBuffers(Buffers); }
  // As many workers as the program would start for the buffers.
  void Use(int count) {
    EXPECT_TRUE(AllocateWorkBuffers(Buffers, count));
    Workers = std::make_unique<CipherWorkers>(CipherThreadsFor(Buffers.Count));
  }
};

std::unique_ptr<TestState> state;

void FreshState(FileSystem* disk) {
  state.reset();  // one file system in memory at a time
  state = std::make_unique<TestState>(disk);
  BreakFlag = 0;
}

// A directory opened for one operation, closed again after it.
struct OpenedDir {
  explicit OpenedDir(std::string_view path) {
    (void)Opened.Open(Faults(), CurrentDirectory, path);
    Handle = Opened.Handle();
  }
  Directory Opened;
  DirHandle Handle = NoHandle;  // Opened's
};

using LineOperation = FileResult (*)(const BatchFile&, std::string&);

FileResult RunLine(LineOperation operation, std::string_view name, std::string_view dir,
                   std::string_view counter) {
  const RunSettings& s = Settings();
  const CryptSettings crypt = CryptSettingsOf(s);
  const FileLineStyle style = LineStyleOf(s);
  OpenedDir source(dir);
  OpenedDir target(s.TargetDirGiven ? s.TargetDir : std::string("."));
  // As the batch run asks it, once for the directory the results go to.
  const bool ordered = Faults().OrdersMetadata(s.TargetDirGiven ? target.Handle : source.Handle);
  const FilePlace place{source.Handle, s.TargetDirGiven ? target.Handle : source.Handle,
                        std::string(name), ordered, Faults().MediumOf(source.Handle)};
  const CryptContext context{Faults(), *state->Key, *state->Workers, Buffers(), crypt};
  state->Failed.clear();
  const std::string_view outputText = s.TargetDirGiven ? s.TargetDir : dir;
  return operation({context, place, outputText, style, counter}, state->Failed);
}

}  // namespace

RunSettings& Settings() {
  return state->Settings;
}

FaultFileSystem& Faults() {
  return state->Fs;
}

MemoryFileSystem& Memory() {
  if (state->Memory == nullptr) {
    ADD_FAILURE() << "a DiskCryptTest's files are on the disk, not in memory";
    std::abort();
  }
  return *state->Memory;
}

void PutFile(const std::string& path, const std::string& bytes) {
  EXPECT_EQ(Memory().WriteFile(path, bytes), FsError::None) << path;
}

std::string FileBytes(const std::string& path) {
  return Memory().ReadFile(path);
}

bool FileExists(const std::string& path) {
  return Memory().Exists(path);
}

const std::string& LastFailure() {
  return state->Failed;
}

const WorkBufferSet& Buffers() {
  return state->Buffers;
}

CipherWorkers& Workers() {
  return *state->Workers;
}

void UseBuffers(int count) {
  state->Use(count);
}

FileResult EncryptLine(std::string_view name, std::string_view dir, std::string_view counter) {
  return RunLine(EncryptFileLine, name, dir, counter);
}

FileResult DecryptLine(std::string_view name, std::string_view dir, std::string_view counter) {
  return RunLine(DecryptFileLine, name, dir, counter);
}

bool WipePath(const std::string& path) {
  const std::size_t cut = path.rfind('/') + 1;
  OpenedDir dir(cut == 0 ? "." : path.substr(0, cut));
  const CryptSettings crypt = CryptSettingsOf(Settings());
  const CryptContext context{Faults(), *state->Key, *state->Workers, Buffers(), crypt};
  const FileLineStyle style = LineStyleOf(Settings());
  FileLine line(style, "", 0);
  LineProgress progress(line);
  const std::string name = path.substr(cut);
  File file;
  if (file.Open(Faults(), dir.Handle, name, OpenMode::ReadWrite, Follow::No) != FsError::None)
    return false;
  SourceWatch watch{file.Handle(), dir.Handle, name, LeaseKind::None, {}};
  if (Faults().Stat(file.Handle(), watch.Seen) != FsError::None) return false;
  const WipeEnd end = WipeFile(context, watch, progress);
  return end.Complete() && file.Close() == FsError::None;
}

std::vector<FsCall> CallKinds() {
  std::vector<FsCall> kinds;
  for (const RecordedCall& call : Faults().Calls()) {
    // The fixture's own opening of the directory is no call of the operation.
    if (call.Kind != FsCall::OpenDirectory && call.Kind != FsCall::CloseDirectory)
      kinds.push_back(call.Kind);
  }
  return kinds;
}

void CryptTest::UseDisk(FileSystem& disk, std::string path) {
  disk_ = &disk;
  path_ = std::move(path);
}

void CryptTest::SetUp() {
  if (disk_ == nullptr) path_ = MemoryScratch;
  FreshState(disk_);
  KeyWith(TestPassword);
}

void CryptTest::TearDown() {
  state.reset();
  BreakFlag = 0;
}

namespace {

void CheckDisk(const FailureCase& c, const std::string& dir, const std::string& sourceBefore,
               const std::string& tempBefore, const std::string& plain, bool encrypting) {
  const std::string sourcePath = dir + "DATEN.TXT", tempPath = dir + "VK.TMP";
  const std::string source = FileBytes(sourcePath), temp = FileBytes(tempPath);
  std::string decrypted;
  const bool tempComplete = encrypting ? ModelDecrypt(temp, decrypted) && decrypted == plain
                                       : FileExists(tempPath) && temp == plain;
  const bool resultInPlace = encrypting ? ModelDecrypt(source, decrypted) && decrypted == plain
                                        : FileExists(sourcePath) && source == plain;
  switch (c.disk) {
    case SourceUntouched:
      EXPECT_EQ(source, sourceBefore);
      EXPECT_EQ(FileExists(tempPath), !tempBefore.empty());
      EXPECT_EQ(temp, tempBefore);
      break;
    case PartialTempLeft:
      EXPECT_EQ(source, sourceBefore);
      EXPECT_TRUE(FileExists(tempPath));
      break;
    case CompleteTempLeft:
      EXPECT_EQ(source, sourceBefore);
      EXPECT_TRUE(tempComplete);
      break;
    case WipedSourceTempLeft:
      EXPECT_EQ(source, std::string(sourceBefore.size(), '\0'));
      EXPECT_TRUE(tempComplete);
      break;
    case SourceGoneTempLeft:
      EXPECT_FALSE(FileExists(sourcePath));
      EXPECT_TRUE(tempComplete);
      break;
    case ResultInPlace:
      EXPECT_TRUE(resultInPlace);
      EXPECT_FALSE(FileExists(tempPath));
      break;
    case ResultWipedAside:
      EXPECT_TRUE(resultInPlace);
      EXPECT_EQ(temp, std::string(sourceBefore.size(), '\0'));
      break;
    case ResultSourceAside:
      EXPECT_TRUE(resultInPlace);
      EXPECT_EQ(temp, sourceBefore);
      break;
  }
}

}  // namespace

void CryptTest::RunFailureCases(const std::vector<FailureCase>& cases, FileOperation operation,
                                const std::string& source, const std::string& plain,
                                bool encrypting) {
  ASSERT_EQ(disk_, nullptr) << "the cases run in memory";
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.situation);
    FreshState(nullptr);
    KeyWith(TestPassword);
    const std::string dirText = Dir();
    PutFile(dirText + "DATEN.TXT", source);
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    if (c.arrange != nullptr) c.arrange(dirText, caseScreen);
    const std::string sourceBefore = FileBytes(dirText + "DATEN.TXT");
    const std::string tempBefore = FileBytes(dirText + "VK.TMP");
    const FileResult result = operation("DATEN.TXT", dirText, "1/1");
    Faults().Clear();
    EXPECT_EQ(Memory().OpenHandles(), 0);
    SetConsole(&*screen);
    EXPECT_EQ(result, c.result);
    EXPECT_NE(caseScreen.Text().find(c.screenText), std::string::npos) << caseScreen.Text();
    CheckDisk(c, dirText, sourceBefore, tempBefore, plain, encrypting);
  }
}

void KeyWith(const char* password) {
  // ModelEncrypt and ModelDecrypt use this same key, so a test that wants a wrong password builds
  // its file first and calls this afterwards.
  state->Key = KeySetup(reinterpret_cast<const uint8_t*>(password));
  ASSERT_NE(state->Key, nullptr);
}

std::string Patterned(std::size_t count, uint8_t seed) {
  std::string bytes(count, '\0');
  // A linear congruential generator with 32-bit overflow as its modulus; the added constant keeps
  // seed 0 from giving nothing but zeros. Bits 23 to 30 become the byte, since the low bits of
  // such a generator repeat after short periods. A shorter result is a prefix of a longer one with
  // the same seed.
  uint32_t x = 0x9E3779B9u * seed;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 23);
  }
  return bytes;
}

namespace {

uint8_t* Bytes(std::string& s) {
  return reinterpret_cast<uint8_t*>(s.data());
}

}  // namespace

// The model lays out and reads headers itself, from the format's table,
// so that it checks the header code rather than repeating it.
namespace {

constexpr char ModelSignature[] = "\x08VELKARIS";  // length byte and name, offsets 14-22

}  // namespace

std::string BlindCurrentFile(const std::vector<std::string>& blocks) {
  const uint32_t initRight = 0x11223344, initLeft = 0x55667788;
  std::string body;
  for (const std::string& block : blocks) body += block + block;
  // Plaintext i is D(Ci) XOR C(i-1): the D terms cancel in pairs, and of
  // the blocks before each one only the chaining words and the last
  // block (whose twin ends the body) occur an odd number of times.
  uint32_t checksum = initLeft ^ initRight;
  // For blocks A and B the body is A A B B, and the words chained in are the initial pair, A, A,
  // B: A cancels and B remains. The guard keeps size() - 8 from wrapping on an empty body.
  if (!body.empty())
    checksum ^= Load32(Bytes(body) + body.size() - 8) ^ Load32(Bytes(body) + body.size() - 4);
  std::string file(31, '\0');
  Store32(Bytes(file) + 4, static_cast<uint32_t>(body.size()));
  Store32(Bytes(file) + 8, checksum);
  Store16(Bytes(file) + 12, 0x0507);
  file.replace(14, 9, ModelSignature);
  Store32(Bytes(file) + 23, initRight);
  Store32(Bytes(file) + 27, initLeft);
  return file + body;
}

std::string ModelEncrypt(const std::string& plain, bool oldFormat, uint32_t initRight,
                         uint32_t initLeft) {
  std::string body = plain;
  // Rounds up to whole 8-byte blocks: 0 stays 0, 1 becomes 8, 9 becomes 16.
  body.resize((plain.size() + 7) / 8 * 8, '\0');  // filler bytes: zeros
  uint32_t checksum = 0, chainLeft = initLeft, chainRight = initRight;
  for (std::size_t i = 0; i < body.size(); i += 8) {
    uint8_t* block = Bytes(body) + i;
    uint32_t left = Load32(block), right = Load32(block + 4);
    // The checksum takes the plaintext words before chaining changes them, filler included.
    checksum ^= left ^ right;
    if (!oldFormat) {
      left ^= chainLeft;
      right ^= chainRight;
    }
    EncryptBlock(*state->Key, left, right);
    chainLeft = left;
    chainRight = right;
    Store32(block, left);
    Store32(block + 4, right);
  }
  std::string file(oldFormat ? 23 : 31, '\0');
  Store32(Bytes(file) + 4, static_cast<uint32_t>(plain.size()));
  Store32(Bytes(file) + 8, checksum);
  Store16(Bytes(file) + 12, oldFormat ? 0x0500 : 0x0507);
  // Nine bytes replace nine, so the header keeps its length; in the old format the signature is
  // also its end, 14 + 9 = 23.
  file.replace(14, 9, ModelSignature);
  if (!oldFormat) {
    Store32(Bytes(file) + 23, initRight);  // right half first
    Store32(Bytes(file) + 27, initLeft);
  }
  return file + body;
}

// plain stays untouched when the header or the length is refused, but is filled when only the
// checksum fails. Bytes after the body are ignored.
bool ModelDecrypt(const std::string& file, std::string& plain) {
  std::string copy = file;
  if (copy.size() < 23 || copy.compare(14, 9, ModelSignature) != 0) return false;
  const bool chained = Load16(Bytes(copy) + 12) >= 0x0505;
  const std::size_t start = chained ? 31 : 23;
  if (copy.size() < start) return false;
  const uint32_t size = Load32(Bytes(copy) + 4);
  // Widened before the addition: with a 64-bit size_t a claim of 0xFFFFFFFF rounds to
  // 4,294,967,296 and fails the length test below, while in 32 bits the sum would wrap to 6 and
  // round to 0.
  const std::size_t length = (std::size_t{size} + 7) / 8 * 8;
  if (copy.size() < start + length) return false;
  std::string body = copy.substr(start, length);
  uint32_t checksum = 0;
  uint32_t chainLeft = chained ? Load32(Bytes(copy) + 27) : 0;
  uint32_t chainRight = chained ? Load32(Bytes(copy) + 23) : 0;
  for (std::size_t i = 0; i < body.size(); i += 8) {
    uint8_t* block = Bytes(body) + i;
    const uint32_t cipherLeft = Load32(block), cipherRight = Load32(block + 4);
    uint32_t left = cipherLeft, right = cipherRight;
    DecryptBlock(*state->Key, left, right);
    if (chained) {
      left ^= chainLeft;
      right ^= chainRight;
    }
    // The next block is chained with this block's ciphertext, which left and right no longer hold
    // after deciphering; hence the separate copies.
    chainLeft = cipherLeft;
    chainRight = cipherRight;
    checksum ^= left ^ right;
    Store32(block, left);
    Store32(block + 4, right);
  }
  plain = body.substr(0, size);
  return checksum == Load32(Bytes(copy) + 8);
}

std::string Cells(const char* cell, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += cell;
  return text;
}
