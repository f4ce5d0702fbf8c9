#include "ops/crypt_fixture.h"

#include "cipher/byte_order.h"
#include "cipher/cipher.h"
#include "fs/file_faults.h"
#include "app/program.h"
#include "app/run_settings.h"
#include "platform/console.h"

void CryptTest::SetUp() {
  SetDefaultSettings();
  RunSettings.WipeRandom = 0;
  ClearFileFaults();
  ASSERT_TRUE(AllocateWorkBuffers(1));
  KeyWith(TestPassword);
  BreakFlag = 0;
}

void CryptTest::TearDown() {
  ClearFileFaults();
  FreeWorkBuffers();
  BreakFlag = 0;
}

namespace {

void CheckDisk(const FailureCase& c, const std::string& dir, const std::string& sourceBefore,
               const std::string& tempBefore, const std::string& plain, bool encrypting) {
  const std::string sourcePath = dir + "DATEN.TXT", tempPath = dir + "VK.TMP";
  const std::string source = ReadFileBytes(sourcePath), temp = ReadFileBytes(tempPath);
  std::string decrypted;
  const bool tempComplete = encrypting ? ModelDecrypt(temp, decrypted) && decrypted == plain
                                       : PathExists(tempPath) && temp == plain;
  switch (c.disk) {
    case SourceUntouched:
      EXPECT_EQ(source, sourceBefore);
      EXPECT_EQ(PathExists(tempPath), !tempBefore.empty());
      EXPECT_EQ(temp, tempBefore);
      break;
    case PartialTempLeft:
      EXPECT_EQ(source, sourceBefore);
      EXPECT_TRUE(PathExists(tempPath));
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
      EXPECT_FALSE(PathExists(sourcePath));
      EXPECT_TRUE(tempComplete);
      break;
  }
}

}  // namespace

void CryptTest::RunFailureCases(const std::vector<FailureCase>& cases, FileOperation operation,
                                const std::string& source, const std::string& plain,
                                bool encrypting) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.situation);
    SetDefaultSettings();
    ClearFileFaults();
    BreakFlag = 0;
    KeyWith(TestPassword);
    TempDir caseDir;
    const std::string dirText = caseDir.path() + "/";
    WriteFileBytes(dirText + "DATEN.TXT", source);
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    if (c.arrange != nullptr) c.arrange(dirText, caseScreen);
    const std::string sourceBefore = ReadFileBytes(dirText + "DATEN.TXT");
    const std::string tempBefore = ReadFileBytes(dirText + "VK.TMP");
    const FileResult result = operation("DATEN.TXT", dirText, "1/1");
    ClearFileFaults();
    SetConsole(&*screen);
    EXPECT_EQ(result, c.result);
    EXPECT_NE(caseScreen.Text().find(c.screenText), std::string::npos) << caseScreen.Text();
    CheckDisk(c, dirText, sourceBefore, tempBefore, plain, encrypting);
  }
}

void KeyWith(const char* password) {
  RunKey = KeySetup(reinterpret_cast<const uint8_t*>(password));
  ASSERT_NE(RunKey, nullptr);
}

std::string Patterned(std::size_t count, uint8_t seed) {
  std::string bytes(count, '\0');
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

std::string ModelEncrypt(const std::string& plain, bool oldFormat, uint32_t initRight,
                         uint32_t initLeft) {
  std::string body = plain;
  body.resize((plain.size() + 7) / 8 * 8, '\0');  // filler bytes: zeros
  uint32_t checksum = 0, chainLeft = initLeft, chainRight = initRight;
  for (std::size_t i = 0; i < body.size(); i += 8) {
    uint8_t* block = Bytes(body) + i;
    uint32_t left = Load32(block), right = Load32(block + 4);
    checksum ^= left ^ right;
    if (!oldFormat) {
      left ^= chainLeft;
      right ^= chainRight;
    }
    EncryptBlock(*RunKey, left, right);
    chainLeft = left;
    chainRight = right;
    Store32(block, left);
    Store32(block + 4, right);
  }
  std::string file(oldFormat ? 23 : 31, '\0');
  Store32(Bytes(file) + 4, static_cast<uint32_t>(plain.size()));
  Store32(Bytes(file) + 8, checksum);
  Store16(Bytes(file) + 12, oldFormat ? 0x0500 : 0x0507);
  file.replace(14, 9, ModelSignature);
  if (!oldFormat) {
    Store32(Bytes(file) + 23, initRight);  // right half first
    Store32(Bytes(file) + 27, initLeft);
  }
  return file + body;
}

bool ModelDecrypt(const std::string& file, std::string& plain) {
  std::string copy = file;
  if (copy.size() < 23 || copy.compare(14, 9, ModelSignature) != 0) return false;
  const bool chained = Load16(Bytes(copy) + 12) >= 0x0505;
  const std::size_t start = chained ? 31 : 23;
  if (copy.size() < start) return false;
  const uint32_t size = Load32(Bytes(copy) + 4);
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
    DecryptBlock(*RunKey, left, right);
    if (chained) {
      left ^= chainLeft;
      right ^= chainRight;
    }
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
