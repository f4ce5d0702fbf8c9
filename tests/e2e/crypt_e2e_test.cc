// Encrypting and decrypting through the real program.
#include <gtest/gtest.h>

#include <string>

#include "support/run_vk.h"

namespace {

const std::string Letter = "Lieber Hans,\nanbei der Brief, den niemand lesen soll.\n";

bool Shows(const VkRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

TEST(CryptEndToEnd, EncryptsAndGivesBackTheExactBytes) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  const VkRun encrypted = RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_EQ(encrypted.exitCode, 1) << encrypted.output;
  EXPECT_TRUE(Shows(encrypted, "  verschlüssele    brief.txt  ")) << encrypted.output;
  const std::string file = ReadFileBytes(work / "brief.txt");
  ASSERT_EQ(file.size(), 31 + (Letter.size() + 7) / 8 * 8);
  EXPECT_EQ(file.substr(12, 11), std::string("\x07\x05\x08VELKARIS"));
  EXPECT_EQ(file.find("Hans"), std::string::npos);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));

  const VkRun wrong = RunVk({"d", "/n", "/pFalsch", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(wrong, "PRÜFSUMMENFEHLER - falsches Passwort ?")) << wrong.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), file);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));

  const VkRun decrypted = RunVk({"d", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_EQ(decrypted.exitCode, 1) << decrypted.output;
  EXPECT_TRUE(Shows(decrypted, "  entschlüssele    brief.txt  ")) << decrypted.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

TEST(CryptEndToEnd, OldFormatOnRequest) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  RunVk({"e", "/n", "/x", "/pGeheimnis", "brief.txt"}, work.path());
  const std::string file = ReadFileBytes(work / "brief.txt");
  ASSERT_EQ(file.size(), 23 + (Letter.size() + 7) / 8 * 8);
  EXPECT_EQ(file.substr(12, 2), std::string("\x00\x05", 2));
  RunVk({"d", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

TEST(CryptEndToEnd, ForeignTemporaryFileIsNeverTouched) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  WriteFileBytes(work / "VK.TMP", "die einzige Kopie");
  const VkRun run = RunVk({"e", "/n", "/pGeheimnis", "brief.txt"}, work.path());
  EXPECT_TRUE(Shows(run, "kann Temporärdatei nicht öffnen.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "VK.TMP"), "die einzige Kopie");
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
}

}  // namespace
