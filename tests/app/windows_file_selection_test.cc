// The files a pattern selects on Windows: the DOS attributes as the DOS
// version's search used them, kept by Windows on every volume.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/file_selection.h"
#include "fs/directory.h"
#include "support/windows_scratch.h"

namespace {

TEST(WindowsFileSelection, ReadOnlyFilesAreNamedHiddenAndSystemOnesNotFound) {
  WindowsScratch scratch;
  for (const char* name : {"brief.txt", "nur.txt", "versteckt.txt", "system.txt", "NUL.txt"})
    WriteWholeFile(scratch.PathOf(name), name);
  ASSERT_TRUE(SetFileAttributesW(scratch.PathOf("nur.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(scratch.PathOf("versteckt.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(scratch.PathOf("system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
  FileSystem& fs = SystemFileSystem();
  Directory dir;
  ASSERT_EQ(dir.Open(fs, CurrentDirectory, scratch.Utf8()), FsError::None);

  const FileSelection writing = SelectFiles(fs, dir.Handle(), "*.*", false);
  EXPECT_EQ(writing.Names, (std::vector<std::string>{"NUL.txt", "brief.txt"}));
  EXPECT_EQ(writing.ReadOnly, std::vector<std::string>{"nur.txt"});
  EXPECT_EQ(writing.Hidden, (std::vector<std::string>{"system.txt", "versteckt.txt"}));
  EXPECT_EQ(writing.Found, 3);
  EXPECT_EQ(writing.Bytes, 16);
  // A run that writes nothing (mode v) takes read-only files too.
  EXPECT_EQ(SelectFiles(fs, dir.Handle(), "*.*", true).Names,
            (std::vector<std::string>{"NUL.txt", "brief.txt", "nur.txt"}));
}

}  // namespace
