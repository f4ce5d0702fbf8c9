// Arguments that could be misread: paths that look like options, and the
// conventional --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/run_vk.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A path whose directory is missing once switched checksums off, and a
// wrong password then replaced the file with garbage.
TEST(PathArguments, MissingPathIsNoOptionAndWrongPasswordChangesNothing) {
  TempDir work;
  WriteFileBytes(work / "data.txt", "Hallo Welt\n");
  ASSERT_EQ(RunVk({"e", "/n", "/pRichtig1", "data.txt"}, work.path()).exitCode, 1);
  const std::string encrypted = ReadFileBytes(work / "data.txt");
  const VkRun run =
      RunVk({"d", "/pFalsch99", "/n", "/cdrom/missing/file.txt", "data.txt"}, work.path());
  EXPECT_EQ(ReadFileBytes(work / "data.txt"), encrypted);
  EXPECT_TRUE(Contains(run.output,
                       "■ suche nach '/cdrom/missing/file.txt' ...\n"
                       "■ keine Dateien gefunden.\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "davon 0 erfolgreich.")) << run.output;
}

TEST(PathArguments, MissingPathSetsNoPasswordAndDeletesNothing) {
  TempDir work;
  WriteFileBytes(work / "notes.txt", "Notizen\n");
  ASSERT_EQ(mkdir((work / "bak").c_str(), 0700), 0);
  const VkRun run =
      RunVk({"e", "/n", "/dbak", "/photos/2019/a.jpg", "/tmp/nothere/report.txt", "notes.txt"},
            work.path(), "geheim\ngeheim\n");
  EXPECT_TRUE(Contains(run.output, "Passwort (4..56) >")) << run.output;  // asked, not taken
  EXPECT_TRUE(Contains(run.output, "davon 1 erfolgreich.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "notes.txt"), "Notizen\n");  // kept: no /t
  ASSERT_EQ(RunVk({"d", "/n", "/pgeheim", "bak/notes.txt"}, work.path()).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(work / "bak/notes.txt"), "Notizen\n");
}

TEST(VersionOption, OneLineAndExitZero) {
  TempDir work;
  const VkRun run = RunVk({"--version"}, work.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "vk 5.81.012\n");
  for (const char* help : {"--help", "-h"}) {
    const VkRun usage = RunVk({help}, work.path());
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_TRUE(Contains(usage.output, "VERWENDUNG")) << help;
  }
}

}  // namespace
