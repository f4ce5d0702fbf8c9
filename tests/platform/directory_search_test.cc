/*
 * Checks the wildcard matching by itself, then the directory search on real files. The fixture
 * fills a temporary directory with plain files and with entries the search has to leave out. Most
 * searches go through Names, which keeps the names in the order found; where success, size or the
 * read-only flag matters, a test calls SearchDirectory itself.
 */
#include "platform/directory_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

TEST(WildcardTest, MatchesAsTheShellDoesPlusDotStar) {
  struct Case {
    const char* Wildcard;
    const char* Name;
    bool Matches;
  };
  // A final ".*" may match nothing: in "READ*.*" the star takes "ME" of "README" and the rest is
  // left empty.
  const Case cases[] = {
      {"*", "brief.txt", true},
      {"*.txt", "brief.txt", true},
      {"*.txt", "brief.TXT", false},  // case-sensitive, as the file system is
      {"*.txt", "brief.txt.bak", false},
      {"b?ief.txt", "brief.txt", true},
      {"b?ief.txt", "bief.txt", false},
      {"?", "ü", true},  // one character, not one byte
      {"??", "ü", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*.*", "README", true},  // ".*" also matches names without a dot
      {"*.*", "a.b", true},
      {"READ*.*", "README", true},
      {"READ*.*", "OTHER", false},
      {"brief.*", "brief", true},
      {"brief.*", "brief.", true},
      {"brief", "brief", true},
      {"brief", "brief2", false},
      {"", "x", false},
      {"[ab]", "a", false},  // brackets are plain characters
      {"[ab]", "[ab]", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatches(c.Wildcard, c.Name), c.Matches) << c.Wildcard << " / " << c.Name;
}

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir / "b.txt", "12345");
    WriteFileBytes(dir / "a.txt", "1");
    WriteFileBytes(dir / "C.txt", "");
    WriteFileBytes(dir / "noext", "xy");
    WriteFileBytes(dir / "locked.txt", "abc");
    // Only after the write above, which an ordinary user could not do on a file without write
    // permission.
    chmod((dir / "locked.txt").c_str(), 0444);
    // This and the entries below also end in .txt, so the pattern alone would not keep them out.
    WriteFileBytes(dir / ".hidden.txt", "h");
    // Leads to a regular file, so a search that followed links would list it.
    symlink((dir / "a.txt").c_str(), (dir / "link.txt").c_str());
    mkdir((dir / "sub.txt").c_str(), 0700);
    mkfifo((dir / "fifo.txt").c_str(), 0600);
  }

  // Drops the search's result: a failed search and one without matches both give an empty list.
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<DirectoryEntry> entries;
    SearchDirectory(pattern, entries);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.Name);
    return names;
  }

  TempDir dir;
};

TEST_F(DirectorySearchTest, FindsRegularVisibleFilesSortedByName) {
  using Names_ = std::vector<std::string>;
  // Byte order: capitals first. No link, directory, FIFO or hidden file.
  EXPECT_EQ(Names(dir / "*.txt"), (Names_{"C.txt", "a.txt", "b.txt", "locked.txt"}));
  EXPECT_EQ(Names(dir / "*.*"), (Names_{"C.txt", "a.txt", "b.txt", "locked.txt", "noext"}));
  EXPECT_EQ(Names(dir / "noext"), Names_{"noext"});
  // Naming an entry exactly does not get it past the filter either.
  EXPECT_EQ(Names(dir / ".hidden.txt"), Names_{});
  EXPECT_EQ(Names(dir / "link.txt"), Names_{});
  EXPECT_EQ(Names(dir / "sub.txt"), Names_{});
  // Without the slash the directory's own name is the pattern, and it names a directory; with it
  // the pattern is empty and matches no name.
  EXPECT_EQ(Names(dir.path()), Names_{});
  EXPECT_EQ(Names(dir.path() + "/"), Names_{});
}

TEST_F(DirectorySearchTest, GivesSizeAndReadOnlyFlag) {
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(SearchDirectory(dir / "*.txt", entries));
  // Must hold before the entries are indexed; in byte order b.txt is third and locked.txt fourth.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].Name, "b.txt");
  EXPECT_EQ(entries[2].Size, 5u);
  EXPECT_FALSE(entries[2].ReadOnly);
  EXPECT_EQ(entries[3].Name, "locked.txt");
  EXPECT_TRUE(entries[3].ReadOnly);  // the owner's write bit, also for root
}

TEST_F(DirectorySearchTest, TakesTheDirectoryLiterallyAndRelativeToTheCurrentOne) {
  mkdir((dir / "x*y").c_str(), 0700);
  WriteFileBytes(dir / "x*y/in.txt", "");
  EXPECT_EQ(Names(dir / "x*y/*.txt"), std::vector<std::string>{"in.txt"});
  // As a pattern "x?y" would fit the directory "x*y"; taken literally, it names none.
  EXPECT_EQ(Names(dir / "x?y/*.txt"), std::vector<std::string>{});

  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(Names("a.*"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Names("./a.*"), std::vector<std::string>{"a.txt"});
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(DirectorySearchTest, MissingDirectoryFails) {
  // Starts with an entry in the list, to show that a failed search empties it.
  std::vector<DirectoryEntry> entries{{"stale", 1, false}};
  EXPECT_FALSE(SearchDirectory(dir / "missing/*", entries));
  EXPECT_TRUE(entries.empty());
  // a.txt exists but is a regular file, which fails like a missing directory.
  EXPECT_FALSE(SearchDirectory(dir / "a.txt/*", entries));
}

TEST_F(DirectorySearchTest, KeepsLongNamesWhole) {
  // 254 bytes with the extension, one below the usual Linux limit for a name.
  const std::string longName = std::string(250, 'n') + ".dat";
  WriteFileBytes(dir / longName, "");
  EXPECT_EQ(Names(dir / "*.dat"), std::vector<std::string>{longName});
}

}  // namespace
