// The README's sections "Scripts" and "Moving to a modern tool": their
// shell blocks, run as they stand, with vk on the PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

// The ```sh blocks of the README section with this heading.
std::vector<std::string> ShellBlocks(const std::string& heading) {
  const std::string readme = ReadFileBytes(std::string(VK_SOURCE_DIR) + "/README.md");
  std::vector<std::string> blocks;
  // The newlines on both sides make the heading match as a whole line. If it is missing, the list
  // is empty and the callers' check of the size fails.
  std::size_t at = readme.find("\n## " + heading + "\n");
  if (at == std::string::npos) return blocks;
  // Starts one past the match, or it would find this same heading again. In the last section end
  // is npos, and the loop stops once find returns npos too.
  const std::size_t end = readme.find("\n## ", at + 1);
  while ((at = readme.find("\n```sh\n", at)) < end) {
    const std::size_t close = readme.find("\n```\n", at + 7);
    // The opening fence with both its newlines is 7 characters. With at = 100 and close = 150 the
    // block is the 43 characters from 107, without its final newline.
    blocks.push_back(readme.substr(at + 7, close - at - 7));
    at = close;
  }
  return blocks;
}

bool Have(const char* program) {
  return RunCommand(std::string("command -v ") + program + " >/dev/null").exitCode == 0;
}

// Runs a block with bash in dir, vk first on the PATH; its output.
VkRun RunBlock(const std::string& block, const std::string& dir, const std::string& env) {
  const std::string script = dir + "/block.sh";
  WriteFileBytes(script, block);
  const std::string bin = std::filesystem::path(ProgramCopy()).parent_path();
  // env is inserted unquoted, so the caller must quote values that need it. With -e a failing
  // command ends the block and shows in the exit code.
  return RunCommand("cd '" + dir + "' && env PATH='" + bin + "':\"$PATH\" " + env +
                    " bash -e block.sh");
}

// Files encrypted with the password of the blocks.
void Folder(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    // Writes plain text that names its own path, so contents restored under the wrong name are
    // noticed.
    WriteFileBytes(dir + "/" + name, "Inhalt von " + name + "\n");
  }
}

TEST(ReadmeScripts, TheBlocksRoundTripAFolder) {
  const std::vector<std::string> blocks = ShellBlocks("Scripts");
  ASSERT_EQ(blocks.size(), 1u);
  TempDir work;
  Folder(work.path(), {"briefe/a.txt", "briefe/b.txt", "briefe/2019/c.txt"});
  const VkRun run = RunBlock(blocks[0], work.path(), "PW=Geheimnis");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("verschlüsselt\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("entschlüsselt\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("eine Datei besteht"), std::string::npos) << run.output;
  for (const char* name : {"briefe/a.txt", "briefe/2019/c.txt"})
    EXPECT_EQ(ReadFileBytes(work / name), "Inhalt von " + std::string(name) + "\n");
  EXPECT_NE(run.output.find("■ suche nach 'briefe/2019/*.txt' ..."), std::string::npos);
}

TEST(ReadmeMoving, TheBlocksMoveAFolderIntoAgeAndGpg) {
  const std::vector<std::string> blocks = ShellBlocks("Moving to a modern tool");
  ASSERT_EQ(blocks.size(), 2u);
  // Paired with the blocks by position: the README must show age first and gpg second.
  const char* tools[] = {"age", "gpg"};
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    SCOPED_TRACE(tools[k]);
    if (!Have(tools[k])) {
      std::cout << "[  SKIPPED ] " << tools[k] << " is not installed (scripts/deps.sh)\n";
      // Goes on to the next tool; GTEST_SKIP would leave the whole test.
      continue;
    }
    TempDir work, gnupg;
    Folder(work.path(), {"alt/a.txt", "alt/unter/b.txt"});
    // Exit code 1 is the program's success here, unlike the block's 0 below.
    ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", "--recursive", "alt/*"}, work.path()).exitCode, 1);
    WriteFileBytes(work / "passwort.txt", "Geheimnis\n");
    WriteFileBytes(work / "neu.txt", "ein ganz neues Passwort\n");
    // Made read-only after it is written, since an ordinary user could not open it for writing
    // afterwards.
    std::filesystem::permissions(work / "passwort.txt", std::filesystem::perms::owner_read);
    // A fresh GNUPGHOME keeps gpg away from the keys and settings of whoever runs the tests.
    const VkRun run = RunBlock(blocks[k], work.path(), "GNUPGHOME='" + gnupg.path() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(" alt/a.txt\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" alt/unter/b.txt\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Inhalt von"), std::string::npos) << "no plaintext on the screen";
  }
}

}  // namespace
