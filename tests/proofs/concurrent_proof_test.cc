// Two runs encrypting the same files in one directory at the same time:
// each file ends encrypted exactly once, or untouched with a notice from
// both runs; nothing is lost and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

// The program in workDir, its output written to outputPath, its input empty.
pid_t StartVk(std::vector<std::string> args, const std::string& workDir,
              const std::string& outputPath) {
  args.insert(args.begin(), ProgramCopy());
  return StartProgram(args, workDir, {}, outputPath);
}

bool ShowsNotice(const std::string& line) {
  for (const char* notice : {"VK.TMP von früher - Datei bleibt.",
                             "kann Originaldatei nicht öffnen.", "Datei ist bereits verschlüsselt.",
                             "I/O FEHLER AUFGETRETEN.", "Datei wird von anderem Programm benutzt.",
                             "Originaldatei wurde inzwischen geändert - nicht ersetzt."}) {
    if (line.find(notice) != std::string::npos) return true;
  }
  return false;
}

struct TestFile {
  std::string name, plain;
};

// Many small files, where the runs meet at every step, and a few that
// span more than a cycle, where one run waits on the other's VK.TMP.
std::vector<TestFile> MakeFiles(const std::string& dir) {
  std::vector<TestFile> files;
  for (int i = 0; i < 124; ++i) {
    const bool large = i >= 120;
    std::string name(large ? "g" : "k");
    name += std::to_string(large ? i - 120 : 100 + i);
    name += ".dat";
    const std::size_t size = large ? CycleBytes + 777 * i : i * 37 % 3000;
    files.push_back({name, TestData(size, i)});
  }
  for (const TestFile& f : files) WriteFileBytes(dir + "/" + f.name, f.plain);
  return files;
}

TEST(ConcurrentProof, TwoRunsInOneDirectoryLoseNothing) {
  for (int round = 0; round < 8; ++round) {
    const bool wiping = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << "round " << round << (wiping ? " with /o" : ""));
    TempDir work, logs;
    const std::vector<TestFile> files = MakeFiles(work.path());
    std::vector<std::string> args{"e", "/n", PasswordOption, "*.dat"};
    if (wiping) args.insert(args.begin() + 1, "/o");
    const pid_t first = StartVk(args, work.path(), logs / "1");
    const pid_t second = StartVk(args, work.path(), logs / "2");
    EXPECT_EQ(WaitForExit(first), 1);
    EXPECT_EQ(WaitForExit(second), 1);
    const std::string outputs[] = {ReadFileBytes(logs / "1"), ReadFileBytes(logs / "2")};

    for (const TestFile& f : files) {
      SCOPED_TRACE(f.name);
      const std::string bytes = ReadFileBytes(work / f.name);
      if (bytes == f.plain) {
        EXPECT_TRUE(ShowsNotice(LineOf(outputs[0], f.name))) << outputs[0];
        EXPECT_TRUE(ShowsNotice(LineOf(outputs[1], f.name))) << outputs[1];
      } else {
        ASSERT_TRUE(DecryptsTo(bytes, f.plain)) << LineOf(outputs[0], f.name) << "\n"
                                                << LineOf(outputs[1], f.name);
      }
    }
    EXPECT_FALSE(PathExists(work / "VK.TMP"));
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(files.size()));
  }
}

}  // namespace
