// Shared ground of the file operation tests: a keyed cipher, work buffers,
// the in-memory screen, a scratch directory in a file system in memory
// (DiskCryptTest: on the disk), and an independent model of the encrypted
// file format built on single blocks of the cipher.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_settings.h"
#include "ops/crypt_file.h"
#include "ops/file_result.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/screen_console.h"

constexpr const char* TestPassword = "Geheimnis";

// What a failure leaves on the disk, beside the source's name.
enum DiskAfter {
  SourceUntouched,      // source as it was; VK.TMP as it was (absent, or a file that was there)
  PartialTempLeft,      // source as it was; VK.TMP left, its contents unfinished
  CompleteTempLeft,     // source as it was; VK.TMP holds the complete result
  WipedSourceTempLeft,  // source overwritten with zeros; VK.TMP holds the complete result
  SourceGoneTempLeft,   // source deleted; VK.TMP holds the complete result
  ResultInPlace,        // the complete result under the source's name; no VK.TMP
  ResultWipedAside,     // the complete result under the source's name; VK.TMP the zeroed source
  ResultSourceAside,    // the complete result under the source's name; VK.TMP the source as it was
};

// One row of a failure table: how to break the run, and what must follow.
struct FailureCase {
  const char* situation;
  void (*arrange)(const std::string& dir, ScreenConsole& screen);
  const char* screenText;  // appears on the screen
  FileResult result;
  DiskAfter disk;
};

using FileOperation = FileResult (*)(std::string_view, std::string_view, std::string_view);

class CryptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch directory with its closing "/": the Dir argument; its paths.
  std::string Dir() const { return path_ + "/"; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // Runs every case on a fresh source DATEN.TXT holding source, in a fresh
  // file system in memory, on a fresh screen, with default settings. plain
  // is what the complete result decrypts to (encrypting) or holds
  // (decrypting). No case may leave a handle open.
  void RunFailureCases(const std::vector<FailureCase>& cases, FileOperation operation,
                       const std::string& source, const std::string& plain, bool encrypting);

  // Before SetUp: the files are on disk, in its directory path.
  void UseDisk(FileSystem& disk, std::string path);

  ScopedScreen screen;

 private:
  FileSystem* disk_ = nullptr;  // null: in memory
  std::string path_;
};

// The state the operations under test see, made anew for every test and
// every failure case: the options, the file system with its faults and
// record, and the work buffers (one, unless a test asks for more).
RunSettings& Settings();
FaultFileSystem& Faults();
const WorkBufferSet& Buffers();
CipherWorkers& Workers();
void UseBuffers(int count);

// A file's operation with its screen line as the batch run does it: name
// in dir (with its closing "/"), results to Settings().TargetDir with /d.
FileResult EncryptLine(std::string_view name, std::string_view dir, std::string_view counter);
// What the last EncryptLine or DecryptLine named for the report after an I/O error.
const std::string& LastFailure();
FileResult DecryptLine(std::string_view name, std::string_view dir, std::string_view counter);
// Wipes the file at path with its bars at the cursor.
bool WipePath(const std::string& path);

// The file system in memory that holds a CryptTest's files (not a
// DiskCryptTest's), and the test's files in it by path: written (made
// mode 0644), read (empty when missing), and whether the name is taken.
MemoryFileSystem& Memory();
void PutFile(const std::string& path, const std::string& bytes);
std::string FileBytes(const std::string& path);
bool FileExists(const std::string& path);

// The kinds of the calls the operation made so far.
std::vector<FsCall> CallKinds();

// Keys the cipher with a password (zero-terminated ASCII).
void KeyWith(const char* password);

// count bytes of a pattern that differs from block to block.
std::string Patterned(std::size_t count, uint8_t seed = 1);

// A whole encrypted file written from the format's rules, block by block.
std::string ModelEncrypt(const std::string& plain, bool oldFormat, uint32_t initRight = 0x01234567,
                         uint32_t initLeft = 0x89ABCDEF);

// A current-format file made by hand, under no key: a body of the given
// ciphertext blocks (8 bytes each), every one twice in a row, and the
// checksum that then passes under every password (that of the chaining
// words alone, since the pairs' deciphered words cancel).
std::string BlindCurrentFile(const std::vector<std::string>& blocks);

// The plaintext of an encrypted file read by the format's rules; false when
// the header is not one or the checksum does not match.
bool ModelDecrypt(const std::string& file, std::string& plain);

// The cell text of n copies of a UTF-8 bar character.
std::string Cells(const char* cell, int n);
