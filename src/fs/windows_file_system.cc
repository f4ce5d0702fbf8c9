#include <string>

#include "fs/file_system.h"
#include "platform/windows_unsupported.h"

namespace {

// The Windows file system (CreateFileW on wide paths, share modes, the
// replace step without an exchange) is the next step's: until then each
// call says so where it is reached and fails.
FsError Unsupported(const char* call) {
  SayUnsupported(std::string("Der Dateizugriff (") + call + ")");
  return FsError::NotSupported;
}

class WindowsFileSystem final : public FileSystem {
 public:
  FsError OpenDirectory(DirHandle, std::string_view, DirHandle&) override {
    return Unsupported("OpenDirectory");
  }
  FsError OpenDirectoryPath(DirHandle, std::string_view, DirHandle&) override {
    return Unsupported("OpenDirectoryPath");
  }
  FsError CloseDirectory(DirHandle) override { return Unsupported("CloseDirectory"); }
  FsError OpenSubdirectory(DirHandle, std::string_view, DirHandle&) override {
    return Unsupported("OpenSubdirectory");
  }
  FsError MakeDirectory(DirHandle, std::string_view, uint32_t) override {
    return Unsupported("MakeDirectory");
  }
  FsError Open(DirHandle, std::string_view, OpenMode, Follow, FileHandle&) override {
    return Unsupported("Open");
  }
  FsError OpenUnnamed(DirHandle, FileHandle&) override { return Unsupported("OpenUnnamed"); }
  FsError LinkUnnamed(FileHandle, DirHandle, std::string_view) override {
    return Unsupported("LinkUnnamed");
  }
  FsError Close(FileHandle) override { return Unsupported("Close"); }
  FsError Read(FileHandle, void*, std::size_t, std::size_t&) override {
    return Unsupported("Read");
  }
  FsError ReadAt(FileHandle, void*, std::size_t, uint64_t, std::size_t&) override {
    return Unsupported("ReadAt");
  }
  FsError Write(FileHandle, const void*, std::size_t) override { return Unsupported("Write"); }
  FsError WriteAt(FileHandle, const void*, std::size_t, uint64_t) override {
    return Unsupported("WriteAt");
  }
  FsError Seek(FileHandle, SeekFrom, int64_t, uint64_t&) override { return Unsupported("Seek"); }
  FsError Truncate(FileHandle, uint64_t) override { return Unsupported("Truncate"); }
  FsError Sync(FileHandle) override { return Unsupported("Sync"); }
  FsError StartWriteback(FileHandle, uint64_t, uint64_t) override {
    return Unsupported("StartWriteback");
  }
  FsError SyncDirectory(DirHandle) override { return Unsupported("SyncDirectory"); }
  FsError Stat(FileHandle, FileInfo&) override { return Unsupported("Stat"); }
  FsError StatFresh(FileHandle, FileInfo&) override { return Unsupported("StatFresh"); }
  FsError StatAt(DirHandle, std::string_view, Follow, FileInfo&) override {
    return Unsupported("StatAt");
  }
  FsError List(DirHandle, std::vector<ListedName>&) override { return Unsupported("List"); }
  FsError HiddenNames(DirHandle, std::vector<ListedName>&) override {
    return Unsupported("HiddenNames");
  }
  FsError Rename(DirHandle, std::string_view, DirHandle, std::string_view, RenameHow) override {
    return Unsupported("Rename");
  }
  FsError Link(DirHandle, std::string_view, DirHandle, std::string_view) override {
    return Unsupported("Link");
  }
  FsError Unlink(DirHandle, std::string_view) override { return Unsupported("Unlink"); }
  FsError CopyTimes(FileHandle, FileHandle) override { return Unsupported("CopyTimes"); }
  FsError CopyPermissions(const FileInfo&, FileHandle, FileInfo&) override {
    return Unsupported("CopyPermissions");
  }
  FsError CopyAttributes(FileHandle, FileHandle) override { return Unsupported("CopyAttributes"); }
  FsError AccessListGrantsOthers(FileHandle, bool&) override {
    return Unsupported("AccessListGrantsOthers");
  }
  FsError TakeLease(FileHandle, LeaseKind) override { return Unsupported("TakeLease"); }
  FsError FatAttributes(DirHandle, std::string_view, uint32_t&) override {
    return Unsupported("FatAttributes");
  }
  FsError SetFatAttributes(FileHandle, uint32_t) override {
    return Unsupported("SetFatAttributes");
  }
  LeaseState LeaseNow(FileHandle, LeaseKind) override {
    (void)Unsupported("LeaseNow");
    return LeaseState::Broken;
  }
  FsError ReleaseLease(FileHandle) override { return Unsupported("ReleaseLease"); }
  bool OrdersMetadata(DirHandle) override {
    (void)Unsupported("OrdersMetadata");
    return false;
  }
  Medium MediumOf(DirHandle) override {
    (void)Unsupported("MediumOf");
    return Medium::Local;
  }
  bool KeptInMemory(DirHandle) override {
    (void)Unsupported("KeptInMemory");
    return false;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem fs;
  return fs;
}

// Windows names owners by security identifiers, which FileInfo does not
// carry yet.
bool OwnedByCaller(const FileInfo&) {
  (void)Unsupported("Besitzer");
  return false;
}

bool OwnedByCallerOrAdministrator(const FileInfo&) {
  (void)Unsupported("Besitzer");
  return false;
}
