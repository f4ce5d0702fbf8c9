// The Windows file system on the disk, under wine as on Windows: names the
// DOS devices keep (NUL.txt, CON), paths past 260 characters, names that
// differ in case, a second program holding a file, and each branch of the
// replace step through the calls a test answers for a volume.
#include "fs/windows_file_system.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "fs/directory.h"
#include "fs/file.h"
#include "fs/windows_path.h"
#include "support/windows_scratch.h"

namespace {

// A scratch directory open through the file system under test.
class WindowsFsTest : public ::testing::Test {
 protected:
  // An assertion that fails here keeps the test body from running, so tests may take dir_ as open.
  // A fixture that swaps fs_ must do so before this runs, since dir_ is opened through it.
  void SetUp() override {
    ASSERT_EQ(fs_->OpenDirectory(CurrentDirectory, scratch_.Utf8(), dir_), FsError::None);
  }
  // dir_ is closed before the members are destroyed, because a directory open through fs_ cannot
  // be removed (AnOpenDirectoryStaysWhereItIs).
  void TearDown() override { (void)fs_->CloseDirectory(dir_); }

  // The name must be free: CreateExclusive fails on an existing file, so Put never overwrites one.
  // A failed assertion leaves only this helper, and the test goes on after it.
  void Put(DirHandle dir, const std::string& name, const std::string& bytes) {
    File file;
    ASSERT_EQ(file.Open(*fs_, dir, name, OpenMode::CreateExclusive, Follow::No), FsError::None);
    ASSERT_EQ(fs_->Write(file.Handle(), bytes.data(), bytes.size()), FsError::None);
    ASSERT_EQ(file.Close(), FsError::None);
  }
  std::string Get(DirHandle dir, const std::string& name) {
    File file;
    if (file.Open(*fs_, dir, name, OpenMode::Read, Follow::No) != FsError::None) return "<none>";
    std::string bytes(4096, '\0');
    std::size_t got = 0;
    EXPECT_EQ(fs_->Read(file.Handle(), bytes.data(), bytes.size(), got), FsError::None);
    bytes.resize(got);
    return bytes;
  }
  // Sorted by bytes, so expected lists must be written in that order: capitals before small
  // letters, and "Ü", which is two bytes above ASCII in UTF-8, after both.
  std::vector<std::string> Names() {
    std::vector<ListedName> listed;
    EXPECT_EQ(fs_->List(dir_, listed), FsError::None);
    std::vector<std::string> names;
    for (const ListedName& entry : listed) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // For Win32 calls the tests make directly, past fs_, to prepare a file or to look at the result
  // independently.
  std::wstring Path(const std::string& name) { return scratch_.PathOf(name); }

  std::unique_ptr<FileSystem> fs_ = NewWindowsFileSystem(SystemFileCalls());
  WindowsScratch scratch_;
  DirHandle dir_ = NoHandle;
};

TEST(WindowsPath, LongFormAndParts) {
  EXPECT_EQ(LongForm(L"C:\\DATEN\\brief.txt"), L"\\\\?\\C:\\DATEN\\brief.txt");
  // A share's two leading backslashes give way to \\?\UNC\, while a path already in long form
  // comes back unchanged.
  EXPECT_EQ(LongForm(L"\\\\server\\share\\a.txt"), L"\\\\?\\UNC\\server\\share\\a.txt");
  EXPECT_EQ(LongForm(L"\\\\?\\D:\\x"), L"\\\\?\\D:\\x");
  const struct {
    const wchar_t* base;
    const wchar_t* relative;
    const wchar_t* joined;
  } cases[] = {
      {L"\\\\?\\C:\\DATEN", L"brief.txt", L"\\\\?\\C:\\DATEN\\brief.txt"},
      {L"\\\\?\\C:\\DATEN\\", L"sub/NUL.txt", L"\\\\?\\C:\\DATEN\\sub\\NUL.txt"},
      {L"\\\\?\\C:\\DATEN", L"..\\..\\..\\CON", L"\\\\?\\C:\\CON"},
      {L"\\\\?\\C:\\DATEN", L".", L"\\\\?\\C:\\DATEN"},
      {L"\\\\?\\C:\\DATEN", L"..", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\server\\share\\a", L"..\\..\\b", L"\\\\?\\UNC\\server\\share\\b"},
  };
  // ".." stops at the root. From \\?\C:\DATEN the first of three takes off DATEN, the other two
  // change nothing, and CON lands in \\?\C:\. On a share the root is server\share, so "..\..\b"
  // from its directory a gives server\share\b.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Of(c.relative));
    EXPECT_EQ(JoinParts(c.base, c.relative), c.joined);
  }
}

TEST_F(WindowsFsTest, DeviceNamesAreFilesAndNamesKeepTheirSpelling) {
  // Each file holds its own name, so reading it back shows which file was really opened.
  for (const char* name : {"NUL.txt", "CON.txt", "CON", "Brief.Txt", "Überweisung.txt"})
    Put(dir_, name, name);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Brief.Txt", "CON", "CON.txt", "NUL.txt",
                                               "Überweisung.txt"}));
  // Had the name reached the null device, the write would have vanished and this read would give
  // an empty string.
  EXPECT_EQ(Get(dir_, "NUL.txt"), "NUL.txt");
  EXPECT_EQ(Get(dir_, "CON"), "CON");
  // Through the working directory's route too, where a path is made absolute.
  EXPECT_EQ(Get(CurrentDirectory, scratch_.Utf8() + "\\NUL.txt"), "NUL.txt");
  // Looked up by another case, found as the directory spells it, once.
  FileInfo upper, spelled;
  ASSERT_EQ(fs_->StatAt(dir_, "BRIEF.TXT", Follow::No, upper), FsError::None);
  ASSERT_EQ(fs_->StatAt(dir_, "Brief.Txt", Follow::No, spelled), FsError::None);
  // Names are compared without regard to case, so both spellings lead to one file, and creating a
  // third spelling exclusively has to fail.
  EXPECT_TRUE(SameFile(upper, spelled));
  FileHandle none;
  EXPECT_EQ(fs_->Open(dir_, "brief.txt", OpenMode::CreateExclusive, Follow::No, none),
            FsError::Exists);
}

TEST_F(WindowsFsTest, ListingGivesLongNamesOnly) {
  // This name does not fit the 8.3 form, so a volume may keep a short alias beside it. The listing
  // must show one entry, not the alias or both.
  Put(dir_, "Langer Dateiname.text", "x");
  EXPECT_EQ(Names(), std::vector<std::string>{"Langer Dateiname.text"});
}

TEST_F(WindowsFsTest, PathsPastTwoHundredSixtyCharacters) {
  Directory deep;
  DirHandle at = dir_;
  std::string relative;
  // Two routes are tried at each level: the directory is made by its short name relative to the
  // one above, then opened from dir_ by the whole relative path. deep keeps the newest directory
  // open, since at is only its handle.
  for (int level = 0; level < 8; ++level) {
    const std::string part = "Verzeichnis-mit-einem-langen-Namen-" + std::to_string(level);
    ASSERT_EQ(fs_->MakeDirectory(at, part, 0755), FsError::None);
    relative += (relative.empty() ? "" : "\\") + part;
    Directory below;
    ASSERT_EQ(below.Open(*fs_, dir_, relative), FsError::None);
    deep = std::move(below);
    at = deep.Handle();
  }
  // Guards the test's own premise. Eight parts of 36 characters and seven separators make 295, and
  // the scratch directory's path takes it past 300, well over the old limit of 260.
  ASSERT_GT(Path(relative).size(), 300u);
  Put(at, "brief.txt", "tief");
  ASSERT_EQ(fs_->Rename(at, "brief.txt", at, "BRIEF.VK", RenameHow::Replace), FsError::None);
  EXPECT_EQ(Get(at, "BRIEF.VK"), "tief");
  // The same file once more by its absolute path, which does not start from an open handle.
  EXPECT_EQ(Get(CurrentDirectory, scratch_.Utf8() + "\\" + relative + "\\BRIEF.VK"), "tief");
}

TEST_F(WindowsFsTest, ErrorsAreTheKindsTheOperationsTellApart) {
  FileHandle handle;
  EXPECT_EQ(fs_->Open(dir_, "fehlt.txt", OpenMode::Read, Follow::No, handle), FsError::NotFound);
  // A failed open must leave NoHandle behind, so that a caller cannot go on to use or close a
  // stale value.
  EXPECT_EQ(handle, NoHandle);
  Put(dir_, "VK.TMP", "");
  EXPECT_EQ(fs_->Open(dir_, "VK.TMP", OpenMode::CreateExclusive, Follow::No, handle),
            FsError::Exists);
  // Asked while "x" does not exist yet: an exchange is refused as a kind of operation. VK.TMP must
  // survive the refusal, as the NoReplace rename below still needs it.
  EXPECT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "x", RenameHow::Exchange), FsError::NotSupported);
  Put(dir_, "x", "");
  EXPECT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "x", RenameHow::NoReplace), FsError::Exists);
  DirHandle sub;
  EXPECT_EQ(fs_->OpenSubdirectory(dir_, "x", sub), FsError::NotDirectory);
}

// An open directory cannot be renamed or removed under vk: its path keeps
// leading to it.
TEST_F(WindowsFsTest, AnOpenDirectoryStaysWhereItIs) {
  ASSERT_EQ(fs_->MakeDirectory(dir_, "DATEN", 0755), FsError::None);
  Directory daten;
  ASSERT_EQ(daten.Open(*fs_, dir_, "DATEN"), FsError::None);
  // Asked of Windows directly. The directory is empty, so only the open handle can make the
  // removal fail, and the same move succeeds once daten is closed.
  EXPECT_FALSE(MoveFileW(Path("DATEN").c_str(), Path("ANDERS").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(Path("DATEN").c_str()));
  ASSERT_EQ(daten.Close(), FsError::None);
  EXPECT_TRUE(MoveFileW(Path("DATEN").c_str(), Path("ANDERS").c_str()));
}

// A link planted where a directory or file is looked at is never followed.
TEST_F(WindowsFsTest, LinksAreNotFollowedWhereTheCallSaysSo) {
  ASSERT_EQ(fs_->MakeDirectory(dir_, "echt", 0755), FsError::None);
  // wine 8 answers success and makes none.
  if (!CreateSymbolicLinkW(
          Path("verweis").c_str(), L"echt",
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(Path("verweis").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  DirHandle sub;
  // The link's target is a real directory, so the refusal comes from the link alone. Opening
  // "echt" directly at the end confirms that.
  EXPECT_EQ(fs_->OpenSubdirectory(dir_, "verweis", sub), FsError::SymbolicLink);
  FileInfo info;
  // With Follow::No the answer describes the link itself and not what it points to, hence neither
  // a regular file nor a directory's data.
  ASSERT_EQ(fs_->StatAt(dir_, "verweis", Follow::No, info), FsError::None);
  EXPECT_TRUE(info.SymbolicLink);
  EXPECT_FALSE(info.Regular);
  ASSERT_EQ(fs_->OpenSubdirectory(dir_, "echt", sub), FsError::None);
  EXPECT_EQ(fs_->CloseDirectory(sub), FsError::None);
}

// Reads and writes at offsets leave the position of Read and Write alone.
TEST_F(WindowsFsTest, PositionsAndOffsets) {
  File file;
  ASSERT_EQ(file.Open(*fs_, dir_, "f", OpenMode::CreateExclusive, Follow::No), FsError::None);
  ASSERT_EQ(fs_->Write(file.Handle(), "abcdef", 6), FsError::None);
  // The position is 6 after "abcdef", and writing "XY" at offset 1 must leave it there. "g" then
  // lands at 6 and gives "aXYdefg"; had the position moved to 3, the file would read "aXYgef".
  ASSERT_EQ(fs_->WriteAt(file.Handle(), "XY", 2, 1), FsError::None);
  ASSERT_EQ(fs_->Write(file.Handle(), "g", 1), FsError::None);
  uint64_t position;
  ASSERT_EQ(fs_->Seek(file.Handle(), SeekFrom::Start, 0, position), FsError::None);
  char bytes[16];
  std::size_t got;
  // Sixteen bytes are asked for at offset 5 of 7, so two come back, without an error. The Read
  // that follows still starts at 0, where Seek had put the position.
  ASSERT_EQ(fs_->ReadAt(file.Handle(), bytes, sizeof bytes, 5, got), FsError::None);
  EXPECT_EQ(std::string(bytes, got), "fg");
  ASSERT_EQ(fs_->Read(file.Handle(), bytes, sizeof bytes, got), FsError::None);
  EXPECT_EQ(std::string(bytes, got), "aXYdefg");
  ASSERT_EQ(fs_->Truncate(file.Handle(), 3), FsError::None);
  ASSERT_EQ(fs_->Seek(file.Handle(), SeekFrom::End, 0, position), FsError::None);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(fs_->Sync(file.Handle()), FsError::None);
  ASSERT_EQ(file.Close(), FsError::None);
  // Windows flushes only through a handle that may write: one opened to read is flushed too.
  ASSERT_EQ(file.Open(*fs_, dir_, "f", OpenMode::Read, Follow::No), FsError::None);
  EXPECT_EQ(fs_->Sync(file.Handle()), FsError::None);
  EXPECT_EQ(fs_->ReadAt(file.Handle(), bytes, sizeof bytes, 0, got), FsError::None);
  EXPECT_EQ(std::string(bytes, got), "aXY");
}

// The DOS attributes: read-only shows as a file without write bits (which
// the selection skips and names), hidden and system in FAT's bits; a new
// file is normal with the archive bit, and its access list the caller's alone.
TEST_F(WindowsFsTest, AttributesAndANewFilesAccessList) {
  Put(dir_, "nur.txt", "r");
  Put(dir_, "versteckt.txt", "h");
  // Set past fs_, so the test does not depend on the file system under test to write what it then
  // reads.
  ASSERT_TRUE(SetFileAttributesW(Path("nur.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(Path("versteckt.txt").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  FileInfo info;
  ASSERT_EQ(fs_->StatAt(dir_, "nur.txt", Follow::No, info), FsError::None);
  EXPECT_EQ(info.Mode & 0222, 0u);
  EXPECT_TRUE(info.Regular);
  uint32_t attributes = 0;
  ASSERT_EQ(fs_->FatAttributes(dir_, "versteckt.txt", attributes), FsError::None);
  EXPECT_EQ(attributes & (FatHidden | FatSystem), FatHidden | FatSystem);

  File made;
  ASSERT_EQ(made.Open(*fs_, dir_, "VK.TMP", OpenMode::CreateExclusive, Follow::No), FsError::None);
  ASSERT_EQ(fs_->Stat(made.Handle(), info), FsError::None);
  EXPECT_NE(info.Mode & 0200, 0u);
  EXPECT_TRUE(OwnedByCaller(info));
  // The indexing bit is masked out because it can come from the volume or directory and not from
  // how the file was created.
  EXPECT_EQ(GetFileAttributesW(Path("VK.TMP").c_str()) & ~FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // Starts as true, so the check below passes only if the call really writes false.
  bool grants = true;
  ASSERT_EQ(fs_->AccessListGrantsOthers(made.Handle(), grants), FsError::None);
  EXPECT_FALSE(grants);
  // Only the owner (and the system, which wine adds as Windows does) may open it.
  PACL acl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Path("VK.TMP").c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A missing list would mean full access for everyone, unlike an empty one, which lets nobody in.
  ASSERT_NE(acl, nullptr);
  bool ownerAllowed = false;
  // owner and acl point into descriptor, so it is freed only after the last comparison.
  for (DWORD index = 0; index < acl->AceCount; ++index) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, index, &ace));
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    ownerAllowed = ownerAllowed || EqualSid(sid, owner);
    EXPECT_TRUE(EqualSid(sid, owner) || IsWellKnownSid(sid, WinLocalSystemSid));
  }
  // The loop alone would also pass on an empty list, which would shut out the owner too.
  EXPECT_TRUE(ownerAllowed);
  LocalFree(descriptor);
  // The alternate streams and the source's list are not copied: said so.
  FileInfo target;
  EXPECT_EQ(fs_->CopyAttributes(made.Handle(), made.Handle()), FsError::NotSupported);
  EXPECT_EQ(fs_->CopyPermissions(info, made.Handle(), target), FsError::NotSupported);
}

// A password file that another user may read is refused: its access list tells.
TEST_F(WindowsFsTest, AnAccessListNamingEveryoneGrantsOthers) {
  Put(dir_, "passwort.txt", "Geheimnis");
  PSID everyone = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  ASSERT_TRUE(
      AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  // The trustee is given as a SID, so ptstrName carries the SID's pointer in spite of its string
  // type. With no old list passed to SetEntriesInAclW, the new one holds this entry only.
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = GENERIC_READ;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  // A named variable, because SetNamedSecurityInfoW takes a pointer to writable characters.
  std::wstring path = Path("passwort.txt");
  ASSERT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Each is released by the call that matches its maker: LocalFree for the list from
  // SetEntriesInAclW, FreeSid for the allocated SID.
  LocalFree(acl);
  FreeSid(everyone);
  File file;
  ASSERT_EQ(file.Open(*fs_, dir_, "passwort.txt", OpenMode::Read, Follow::No), FsError::None);
  bool grants = false;
  ASSERT_EQ(fs_->AccessListGrantsOthers(file.Handle(), grants), FsError::None);
  EXPECT_TRUE(grants);
}

TEST_F(WindowsFsTest, TimesAreCopied) {
  Put(dir_, "alt", "a");
  Put(dir_, "neu", "n");
  const HANDLE old = CreateFileW(Path("alt").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  // Far from the present, so equal times at the end cannot come from both files having been
  // written moments apart. The low half comes first in a FILETIME.
  FILETIME then{0x12345678, 0x01B00000};  // in 1995
  ASSERT_TRUE(SetFileTime(old, nullptr, &then, &then));
  CloseHandle(old);
  File source, target;
  ASSERT_EQ(source.Open(*fs_, dir_, "alt", OpenMode::Read, Follow::No), FsError::None);
  ASSERT_EQ(target.Open(*fs_, dir_, "neu", OpenMode::CreateOrOpen, Follow::No), FsError::None);
  ASSERT_EQ(fs_->CopyTimes(source.Handle(), target.Handle()), FsError::None);
  FileInfo from, to;
  ASSERT_EQ(fs_->Stat(source.Handle(), from), FsError::None);
  ASSERT_EQ(fs_->Stat(target.Handle(), to), FsError::None);
  EXPECT_EQ(to.ModifiedNs, from.ModifiedNs);
}

// The second program of the tests below.
TEST(WindowsFsSecondProgram, Acts) {
  ActAsSecondProgram();
  GTEST_SKIP() << "run as the second program of a test";
}

// A pattern on the suite name of the test above: if that suite is renamed, this must change with
// it.
constexpr char Second[] = "WindowsFsSecondProgram.*";

TEST_F(WindowsFsTest, ASecondProgramWritingTheSourceMakesItInUse) {
  Put(dir_, "brief.txt", "Inhalt");
  {
    // The holder lives only in this block. Once it is gone the file reads normally, which shows
    // that the refusals came from it.
    FileHolder holder(Second, Path("brief.txt"));
    ASSERT_TRUE(holder.Holding());
    FileHandle handle;
    EXPECT_EQ(fs_->Open(dir_, "brief.txt", OpenMode::Read, Follow::No, handle),
              FsError::WouldBlock);
    EXPECT_EQ(fs_->Open(dir_, "brief.txt", OpenMode::ReadWrite, Follow::No, handle),
              FsError::WouldBlock);
  }
  EXPECT_EQ(Get(dir_, "brief.txt"), "Inhalt");
}

TEST_F(WindowsFsTest, WhileVkReadsTheSourceASecondProgramCannotWriteIt) {
  Put(dir_, "brief.txt", "Inhalt");
  File source;
  ASSERT_EQ(source.Open(*fs_, dir_, "brief.txt", OpenMode::Read, Follow::No), FsError::None);
  EXPECT_EQ(OpenForWritingElsewhere(Second, Path("brief.txt")),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_EQ(source.Close(), FsError::None);
  // The same attempt succeeds after the close, so it was vk's open handle that kept the writer
  // out.
  EXPECT_EQ(OpenForWritingElsewhere(Second, Path("brief.txt")), 0u);
}

// Calls that answer as a chosen volume would, counting what was asked.
struct Volume {
  // The calls are static functions without an object, so their state is shared by all tests in the
  // process. Each replace test calls Reset to set the answers and clear the counts.
  static inline bool posix = false;  // takes the POSIX-semantics rename
  static inline int busyMoves = 0;   // MoveFileExW's sharing violations to come
  static inline int posixRenames = 0, posixDeletes = 0, plainDeletes = 0, moves = 0, pauses = 0;

  static bool SetInformation(void* file, int number, void* info, unsigned long size) {
    const auto kind = static_cast<FILE_INFO_BY_HANDLE_CLASS>(number);
    if (kind == static_cast<FILE_INFO_BY_HANDLE_CLASS>(22)) {
      if (!posix) return SetFileInformationByHandle(file, kind, info, size);  // as wine refuses it
      ++posixRenames;
      // The plain rename by handle stands in for it where nothing else holds the target.
      auto* rename = static_cast<FILE_RENAME_INFO*>(info);
      // The caller's buffer is reused with its target name, and only the replace flag is set,
      // since the plain rename would otherwise refuse an existing target.
      rename->ReplaceIfExists = TRUE;
      return SetFileInformationByHandle(file, FileRenameInfo, info, size);
    }
    if (kind == static_cast<FILE_INFO_BY_HANDLE_CLASS>(21)) {
      if (!posix) return SetFileInformationByHandle(file, kind, info, size);
      ++posixDeletes;
      FILE_DISPOSITION_INFO plain{TRUE};  // stands in for it, as above
      return SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof plain);
    }
    if (kind == FileDispositionInfo) ++plainDeletes;
    return SetFileInformationByHandle(file, kind, info, size);
  }
  static bool Move(const wchar_t* from, const wchar_t* to, unsigned long flags) {
    // Refused attempts count as well. The error is set by hand because a failed Win32 call reports
    // its reason through the last error.
    ++moves;
    if (busyMoves > 0) {
      --busyMoves;
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    return MoveFileExW(from, to, flags);
  }
  // Returns at once, so even a long run of retries costs the test no time.
  static void Pause(unsigned long) { ++pauses; }
  static void Reset(bool takesPosix, int busy) {
    posix = takesPosix;
    busyMoves = busy;
    posixRenames = posixDeletes = plainDeletes = moves = pauses = 0;
  }
};

class WindowsReplaceTest : public WindowsFsTest {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which opens dir_: a handle is to be used with the file
    // system that opened it.
    fs_ = NewWindowsFileSystem({Volume::SetInformation, Volume::Move, Volume::Pause});
    WindowsFsTest::SetUp();
  }
};

TEST_F(WindowsReplaceTest, WherePosixSemanticsAreTakenTheyReplace) {
  Volume::Reset(true, 0);
  Put(dir_, "brief.txt", "alt");
  Put(dir_, "VK.TMP", "neu");
  ASSERT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "brief.txt", RenameHow::Replace), FsError::None);
  // Put makes no rename, so the counts belong to the replace alone.
  EXPECT_EQ(Volume::posixRenames, 1);
  EXPECT_EQ(Volume::moves, 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
  EXPECT_EQ(Get(dir_, "brief.txt"), "neu");
}

TEST_F(WindowsReplaceTest, ElseMoveFileReplaces) {
  Volume::Reset(false, 0);
  Put(dir_, "brief.txt", "alt");
  Put(dir_, "VK.TMP", "neu");
  ASSERT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "brief.txt", RenameHow::Replace), FsError::None);
  EXPECT_EQ(Volume::moves, 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
  EXPECT_EQ(Get(dir_, "brief.txt"), "neu");
}

// In place the source is open (vk reads it and looks at it after the
// replace): parked and marked for deletion, its handle still answers, and
// it is gone with that handle.
TEST_F(WindowsReplaceTest, TheOpenSourceIsReplacedAndGoesWithItsHandle) {
  Volume::Reset(false, 0);
  Put(dir_, "brief.txt", "alt");
  File source;
  ASSERT_EQ(source.Open(*fs_, dir_, "brief.txt", OpenMode::Read, Follow::No), FsError::None);
  FileInfo before, after;
  ASSERT_EQ(fs_->Stat(source.Handle(), before), FsError::None);
  Put(dir_, "VK.TMP", "neu");
  ASSERT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "brief.txt", RenameHow::Replace), FsError::None);
  EXPECT_EQ(Get(dir_, "brief.txt"), "neu");
  ASSERT_EQ(fs_->Stat(source.Handle(), after), FsError::None);
  EXPECT_TRUE(SameFile(before, after));
  // No name is left for the old file, yet its handle still reports the three bytes of "alt". The
  // listing after the close shows that the parked name is gone too.
  EXPECT_EQ(after.Links, 0u);
  EXPECT_EQ(after.Size, 3u);
  ASSERT_EQ(source.Close(), FsError::None);
  EXPECT_EQ(Names(), std::vector<std::string>{"brief.txt"});
}

TEST_F(WindowsReplaceTest, ASharingViolationIsTriedAgainForABoundedTime) {
  Put(dir_, "brief.txt", "alt");
  Put(dir_, "VK.TMP", "neu");
  // Three moves are refused, each followed by a pause, and the fourth succeeds.
  Volume::Reset(false, 3);
  ASSERT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "brief.txt", RenameHow::Replace), FsError::None);
  EXPECT_EQ(Volume::pauses, 3);
  EXPECT_EQ(Get(dir_, "brief.txt"), "neu");

  Put(dir_, "VK.TMP", "neuer");
  // More refusals than there are retries, so the rename gives up after SharingRetrySteps pauses.
  // Both files must then be as they were.
  Volume::Reset(false, 1000);
  EXPECT_EQ(fs_->Rename(dir_, "VK.TMP", dir_, "brief.txt", RenameHow::Replace),
            FsError::WouldBlock);
  EXPECT_EQ(Volume::pauses, SharingRetrySteps);
  EXPECT_EQ(Get(dir_, "brief.txt"), "neu");
  EXPECT_EQ(Get(dir_, "VK.TMP"), "neuer");
}

// A delete asks for POSIX semantics first, which free the name at once.
TEST_F(WindowsReplaceTest, DeletesAskForPosixSemanticsFirst) {
  for (const bool posix : {true, false}) {
    Volume::Reset(posix, 0);
    Put(dir_, "VK.TMP", "x");
    ASSERT_EQ(fs_->Unlink(dir_, "VK.TMP"), FsError::None);
    // Where POSIX semantics are refused, that request is not counted and one plain delete follows.
    // The emptied directory lets the second round create VK.TMP anew.
    EXPECT_EQ(Volume::posixDeletes, posix ? 1 : 0);
    EXPECT_EQ(Volume::plainDeletes, posix ? 0 : 1);
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
}

TEST_F(WindowsFsTest, UnlinkFreesTheName) {
  Put(dir_, "VK.TMP", "x");
  ASSERT_EQ(fs_->Unlink(dir_, "VK.TMP"), FsError::None);
  // A name still waiting for its deletion would not answer NotFound, nor let Put create it
  // exclusively again.
  EXPECT_EQ(fs_->Unlink(dir_, "VK.TMP"), FsError::NotFound);
  Put(dir_, "VK.TMP", "y");
  EXPECT_EQ(Names(), std::vector<std::string>{"VK.TMP"});
}

}  // namespace
