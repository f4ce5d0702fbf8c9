#include "fs/windows_file_system.h"

#include <aclapi.h>
#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fs/windows_fs_error.h"
#include "fs/windows_path.h"

namespace {

// The one place this file reads GetLastError: the error the last failed call left.
FsError LastError() {
  return FsErrorOfWindowsError(GetLastError());
}

// What the rename and delete by handle take (the SDK's names, which
// mingw-w64's headers may lack).
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD RenameReplaceIfExists = 0x1, RenamePosixSemantics = 0x2;
constexpr DWORD DispositionDelete = 0x1, DispositionPosixSemantics = 0x2;

// Owner as FileInfo carries it: Windows names owners by security
// identifiers, of which vk tells only these apart.
constexpr uint32_t OwnerOther = 2, OwnerCaller = 1, OwnerAdministrator = 0;

constexpr DWORD ShareForReading = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int64_t UnixNanoseconds(LARGE_INTEGER time) {
  constexpr int64_t EpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
  return (time.QuadPart - EpochAsFileTime) * 100;
}

// The process's user, once: the owner of its own files.
const std::vector<BYTE>& CallerSid() {
  static const std::vector<BYTE> sid = [] {
    std::vector<BYTE> bytes;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
      const PSID owner = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
      bytes.assign(static_cast<BYTE*>(owner), static_cast<BYTE*>(owner) + GetLengthSid(owner));
    }
    CloseHandle(token);
    return bytes;
  }();
  return sid;
}

bool IsCaller(PSID sid) {
  const std::vector<BYTE>& caller = CallerSid();
  return !caller.empty() && IsValidSid(sid) && EqualSid(sid, PSID(caller.data()));
}

bool IsAdministration(PSID sid) {
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

uint32_t OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return OwnerOther;
  const uint32_t kind = IsCaller(owner)           ? OwnerCaller
                        : IsAdministration(owner) ? OwnerAdministrator
                                                  : OwnerOther;
  LocalFree(descriptor);
  return kind;
}

// Whether the process's user may add a file where descriptor guards
// (AccessCheck, which wants an impersonation token of the process's own).
FsError MayAddFile(PSECURITY_DESCRIPTOR descriptor, bool& may) {
  HANDLE process = nullptr, token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process))
    return LastError();
  const bool duplicated = DuplicateToken(process, SecurityImpersonation, &token) != FALSE;
  FsError error = duplicated ? FsError::None : LastError();
  CloseHandle(process);
  if (!duplicated) return error;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges, granted = 0;
  BOOL allowed = FALSE;
  if (!AccessCheck(descriptor, token, FILE_ADD_FILE, &mapping, &privileges, &privilegesSize,
                   &granted, &allowed))
    error = LastError();
  CloseHandle(token);
  may = error == FsError::None && allowed != FALSE;
  return error;
}

// A security descriptor whose access list gives the caller alone every
// right and takes nothing from the directory: VK.TMP's, until the
// source's list is copied to it.
class OwnerOnly {
 public:
  OwnerOnly() {
    const std::vector<BYTE>& sid = CallerSid();
    if (sid.empty()) return;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size());
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    ok_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, PSID(sid.data())) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// What an entry's attributes say of its kind and rights, as a POSIX mode:
// a read-only file has no write bits.
uint32_t ModeOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0040755;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0100444 : 0100644;
}

bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

FsError InfoOf(HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION file;
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(handle, &file) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return LastError();
  (void)GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
  info = {};
  info.Device = file.dwVolumeSerialNumber;
  info.Inode = static_cast<uint64_t>(file.nFileIndexHigh) << 32 | file.nFileIndexLow;
  info.Size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  info.ModifiedNs = UnixNanoseconds(basic.LastWriteTime);
  info.ChangedNs = UnixNanoseconds(basic.ChangeTime);
  info.Mode = ModeOf(file.dwFileAttributes);
  info.Owner = OwnerOf(handle);
  // A file marked for deletion keeps its name only until its last handle
  // closes: it has no name left to count.
  info.Links = standard.DeletePending ? 0 : standard.NumberOfLinks;
  info.Directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.SymbolicLink = IsLink(file.dwFileAttributes, tag.ReparseTag);
  info.Regular = !info.Directory && !info.SymbolicLink;
  return FsError::None;
}

FileInfo InfoOf(const WIN32_FIND_DATAW& found) {
  FileInfo info;
  info.Size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
  LARGE_INTEGER written;
  written.LowPart = found.ftLastWriteTime.dwLowDateTime;
  written.HighPart = static_cast<LONG>(found.ftLastWriteTime.dwHighDateTime);
  info.ModifiedNs = UnixNanoseconds(written);
  info.Mode = ModeOf(found.dwFileAttributes);
  info.Links = 1;
  info.Directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.SymbolicLink = IsLink(found.dwFileAttributes, found.dwReserved0);
  info.Regular = !info.Directory && !info.SymbolicLink;
  return info;
}

// A sharing violation is another program holding the file a moment.
bool SharingViolation(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// How CreateFileW opens a file for each mode.
struct OpenWay {
  DWORD Access, Share, Disposition, Flags;
};

OpenWay WayOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:  // no writer while vk reads it, and vk's own rename over it works
      break;
    case OpenMode::ReadWrite:  // wiping: nobody else may even read it meanwhile
      return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING,
              FILE_ATTRIBUTE_NORMAL};
    case OpenMode::CreateExclusive:
    case OpenMode::CreatePublic:  // a new file as the DOS version made one: the archive bit
      return {GENERIC_READ | GENERIC_WRITE | DELETE, ShareForReading, CREATE_NEW,
              FILE_ATTRIBUTE_ARCHIVE};
    case OpenMode::CreateOrOpen:
      return {GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
  }
  return {GENERIC_READ, ShareForReading, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
}

// An open handle of this file system: a file, or a directory with the
// path it was opened by, which the names in it are joined to.
struct Slot {
  HANDLE Native = INVALID_HANDLE_VALUE;
  std::wstring Path;
  uint64_t Position = 0;
  bool Directory = false;
  bool Parked = false;    // its file moved aside and marked for deletion by a replace
  bool Writable = false;  // opened with the right to write, which a flush needs
  // The volume's serial number as the open found it: a handle's own answer
  // may be lost once its file is renamed (wine's is 0 then), and an open
  // file never changes volume.
  uint64_t Volume = 0;
};

class WindowsFs final : public FileSystem {
 public:
  explicit WindowsFs(const WindowsFileCalls& calls) : calls_(calls) {}
  ~WindowsFs() override {
    for (const Slot& slot : slots_)
      if (slot.Native != INVALID_HANDLE_VALUE) CloseHandle(slot.Native);
  }

  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override {
    // Not shared for deletion: while it is open, nobody can rename or
    // remove it, so its path keeps leading to it.
    return OpenDir(at, path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                   FILE_FLAG_BACKUP_SEMANTICS, dir);
  }

  FsError OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) override {
    return OpenDir(at, path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                   FILE_FLAG_BACKUP_SEMANTICS, dir);
  }

  FsError CloseDirectory(DirHandle dir) override {
    if (dir == CurrentDirectory) return FsError::None;
    return Close(dir);
  }

  FsError OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) override {
    const FsError error =
        OpenDir(dir, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, sub);
    if (error != FsError::None) return error;
    FileInfo info;
    const FsError seen = Stat(sub, info);
    if (seen == FsError::None && !info.SymbolicLink) return FsError::None;
    (void)Close(sub);
    sub = NoHandle;
    return seen != FsError::None ? seen : FsError::SymbolicLink;
  }

  FsError MakeDirectory(DirHandle dir, std::string_view name, uint32_t) override {
    std::wstring full;
    if (const FsError error = Resolve(dir, name, full); error != FsError::None) return error;
    return CreateDirectoryW(full.c_str(), nullptr) ? FsError::None : LastError();
  }

  FsError Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
               FileHandle& handle) override {
    handle = NoHandle;
    std::wstring full;
    if (const FsError error = Resolve(dir, name, full); error != FsError::None) return error;
    const OpenWay way = WayOf(mode);
    std::optional<OwnerOnly> ownerOnly;
    if (mode == OpenMode::CreateExclusive && ownerOnly.emplace().Attributes() == nullptr)
      return FsError::NotSupported;
    const DWORD flags = way.Flags | (follow == Follow::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE native =
        CreateFileW(full.c_str(), way.Access, way.Share,
                    ownerOnly ? ownerOnly->Attributes() : nullptr, way.Disposition, flags, nullptr);
    if (native == INVALID_HANDLE_VALUE) return LastError();
    FileInfo info;
    FsError error = InfoOf(native, info);
    if (error == FsError::None && info.SymbolicLink) error = FsError::SymbolicLink;
    if (error == FsError::None && info.Directory) error = FsError::IsDirectory;
    if (error != FsError::None) {
      if (way.Disposition == CREATE_NEW) (void)MarkDeleted(native, true);  // made by this call
      CloseHandle(native);
      return error;
    }
    handle = Add({native, full, 0, false, false, (way.Access & GENERIC_WRITE) != 0, info.Device});
    return FsError::None;
  }

  // Windows makes no file without a name: the run takes VK.TMP instead.
  FsError OpenUnnamed(DirHandle, FileHandle& handle) override {
    handle = NoHandle;
    return FsError::NotSupported;
  }
  FsError LinkUnnamed(FileHandle, DirHandle, std::string_view) override {
    return FsError::NotSupported;
  }

  FsError Close(FileHandle handle) override {
    const HANDLE native = Take(handle);
    if (native == INVALID_HANDLE_VALUE) return FsError::BadHandle;
    return CloseHandle(native) ? FsError::None : LastError();
  }

  FsError Read(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return FsError::BadHandle;
    const FsError error = ReadAt(handle, buffer, count, slot->Position, got);
    slot->Position += got;
    return error;
  }

  FsError ReadAt(FileHandle handle, void* buffer, std::size_t count, uint64_t offset,
                 std::size_t& got) override {
    got = 0;
    const HANDLE native = NativeOf(handle);
    if (native == INVALID_HANDLE_VALUE) return FsError::BadHandle;
    auto* bytes = static_cast<char*>(buffer);
    while (got < count) {
      OVERLAPPED at = Offset(offset + got);
      DWORD moved = 0;
      if (!ReadFile(native, bytes + got, Piece(count - got), &moved, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return FsError::None;
        return LastError();
      }
      if (moved == 0) return FsError::None;  // the end of the file
      got += moved;
    }
    return FsError::None;
  }

  FsError Write(FileHandle handle, const void* buffer, std::size_t count) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return FsError::BadHandle;
    const FsError error = WriteAt(handle, buffer, count, slot->Position);
    if (error == FsError::None) slot->Position += count;
    return error;
  }

  FsError WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                  uint64_t offset) override {
    const HANDLE native = NativeOf(handle);
    if (native == INVALID_HANDLE_VALUE) return FsError::BadHandle;
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < count;) {
      OVERLAPPED at = Offset(offset + done);
      DWORD moved = 0;
      if (!WriteFile(native, bytes + done, Piece(count - done), &moved, &at)) return LastError();
      if (moved == 0) return FsError::Io;
      done += moved;
    }
    return FsError::None;
  }

  FsError Seek(FileHandle handle, SeekFrom from, int64_t offset, uint64_t& position) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return FsError::BadHandle;
    int64_t base = 0;
    if (from == SeekFrom::Current) base = static_cast<int64_t>(slot->Position);
    if (from == SeekFrom::End) {
      LARGE_INTEGER size;
      if (!GetFileSizeEx(slot->Native, &size)) return LastError();
      base = size.QuadPart;
    }
    if (base + offset < 0) return FsError::Invalid;
    slot->Position = position = static_cast<uint64_t>(base + offset);
    return FsError::None;
  }

  FsError Truncate(FileHandle handle, uint64_t size) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetInfo(NativeOf(handle), FileEndOfFileInfo, &end, sizeof end);
  }

  FsError Sync(FileHandle handle) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return FsError::BadHandle;
    if (!slot->Writable) {
      if (const FsError error = OpenForFlush(*slot); error != FsError::None) return error;
    }
    return FlushFileBuffers(slot->Native) ? FsError::None : LastError();
  }

  // Windows has no write-out that does not wait: the final flush does it all.
  FsError StartWriteback(FileHandle, uint64_t, uint64_t) override { return FsError::None; }

  FsError SyncDirectory(DirHandle dir) override {
    std::wstring full;
    if (const FsError error = Resolve(dir, ".", full); error != FsError::None) return error;
    const HANDLE native = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A volume that flushes no directory (FAT) has nothing to give.
    if (native == INVALID_HANDLE_VALUE) return FsError::None;
    const bool flushed = FlushFileBuffers(native);
    const DWORD code = flushed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(native);
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_ACCESS_DENIED) return FsError::None;
    return FsErrorOfWindowsError(code);
  }

  FsError Stat(FileHandle handle, FileInfo& info) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return FsError::BadHandle;
    const FsError error = InfoOf(slot->Native, info);
    if (slot->Parked) info.Links = 0;  // not every volume tells of the mark (wine does not)
    if (!slot->Directory) info.Device = slot->Volume;
    return error;
  }

  // Windows answers from the volume itself.
  FsError StatFresh(FileHandle handle, FileInfo& info) override { return Stat(handle, info); }

  FsError StatAt(DirHandle dir, std::string_view name, Follow follow, FileInfo& info) override {
    std::wstring full;
    if (const FsError error = Resolve(dir, name, full); error != FsError::None) return error;
    // Attributes and the owner only: no share mode stands in the way. A
    // file whose access list keeps its owner from the caller still shows
    // its attributes, as stat needs no right to the file, as another's.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (follow == Follow::No) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE native = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, ShareAll,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (native == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
      native = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (native == INVALID_HANDLE_VALUE) return LastError();
    const FsError error = InfoOf(native, info);
    CloseHandle(native);
    return error;
  }

  // The long names as the directory spells them (no 8.3 short names), each
  // with what the listing tells; identities are read where a file is opened.
  FsError List(DirHandle dir, std::vector<ListedName>& names) override {
    names.clear();
    std::wstring full;
    if (const FsError error = Resolve(dir, "*", full); error != FsError::None) return error;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(full.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
      return GetLastError() == ERROR_FILE_NOT_FOUND ? FsError::None : LastError();
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back({Utf8Of(name), InfoOf(found)});
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code == ERROR_NO_MORE_FILES) return FsError::None;
    names.clear();
    return FsErrorOfWindowsError(code);
  }

  // Windows keeps no hidden names for replaced open files.
  FsError HiddenNames(DirHandle, std::vector<ListedName>& names) override {
    names.clear();
    return FsError::None;
  }

  FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir, std::string_view to,
                 RenameHow how) override {
    if (how == RenameHow::Exchange) return FsError::NotSupported;  // Windows has no exchange
    std::wstring source, target;
    if (const FsError error = Resolve(fromDir, from, source); error != FsError::None) return error;
    if (const FsError error = Resolve(toDir, to, target); error != FsError::None) return error;
    if (how != RenameHow::Replace) return Retried([&] { return Moved(source, target, 0); });
    return Replace(source, target);
  }

  FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
               std::string_view to) override {
    std::wstring source, target;
    if (const FsError error = Resolve(fromDir, from, source); error != FsError::None) return error;
    if (const FsError error = Resolve(toDir, to, target); error != FsError::None) return error;
    return CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ? FsError::None : LastError();
  }

  FsError Unlink(DirHandle dir, std::string_view name) override {
    std::wstring full;
    if (const FsError error = Resolve(dir, name, full); error != FsError::None) return error;
    return Retried([&] {
      const HANDLE native =
          CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (native == INVALID_HANDLE_VALUE) return GetLastError();
      const DWORD code = MarkDeleted(native, true);
      CloseHandle(native);
      return code;
    });
  }

  FsError CopyTimes(FileHandle source, FileHandle target) override {
    FILETIME accessed, written;
    if (!GetFileTime(NativeOf(source), nullptr, &accessed, &written)) return LastError();
    return SetFileTime(NativeOf(target), nullptr, &accessed, &written) ? FsError::None
                                                                       : LastError();
  }

  // The source's access list is not copied yet: the result keeps VK.TMP's,
  // the caller's alone, and the call says so.
  FsError CopyPermissions(const FileInfo&, FileHandle target, FileInfo& targetInfo) override {
    if (const FsError error = Stat(target, targetInfo); error != FsError::None) return error;
    return FsError::NotSupported;
  }

  // Alternate data streams are not copied yet: said, not passed over.
  FsError CopyAttributes(FileHandle, FileHandle) override { return FsError::NotSupported; }

  FsError AccessListGrantsOthers(FileHandle handle, bool& grants) override {
    grants = false;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetSecurityInfo(NativeOf(handle), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &acl, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return FsErrorOfWindowsError(code);
    grants = acl == nullptr;  // no list: everyone may do everything
    for (DWORD index = 0; acl != nullptr && index < acl->AceCount; ++index) {
      void* entry = nullptr;
      if (!GetAce(acl, index, &entry)) continue;
      const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
          (ace->Header.AceFlags & INHERIT_ONLY_ACE) != 0)
        continue;
      const PSID sid = const_cast<DWORD*>(&ace->SidStart);
      if (!IsCaller(sid) && !IsAdministration(sid) &&
          (ace->Mask & (FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                        GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER)) != 0)
        grants = true;
    }
    LocalFree(descriptor);
    return FsError::None;
  }

  // The share mode of vk's open is the lease: while it is open no other
  // program can open the file for writing (nor at all, for a wipe), and an
  // open that exists already made vk's own fail as in use.
  FsError TakeLease(FileHandle, LeaseKind kind) override {
    return kind == LeaseKind::None ? FsError::Invalid : FsError::None;
  }
  LeaseState LeaseNow(FileHandle, LeaseKind) override { return LeaseState::Held; }
  FsError ReleaseLease(FileHandle) override { return FsError::None; }

  // Windows keeps the DOS attributes on every volume, in FAT's bits.
  FsError FatAttributes(DirHandle dir, std::string_view name, uint32_t& attributes) override {
    std::wstring full;
    if (const FsError error = Resolve(dir, name, full); error != FsError::None) return error;
    const DWORD found = GetFileAttributesW(full.c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return LastError();
    attributes = found & 0xFF;
    return FsError::None;
  }

  FsError SetFatAttributes(FileHandle handle, uint32_t attributes) override {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetInfo(NativeOf(handle), FileBasicInfo, &basic, sizeof basic);
  }

  bool OrdersMetadata(DirHandle dir) override {
    const std::wstring type = VolumeType(dir);
    return type == L"NTFS" || type == L"ReFS";  // journaled; FAT and exFAT are not
  }

  Medium MediumOf(DirHandle dir) override {
    std::wstring full;
    if (Resolve(dir, ".", full) == FsError::None && full.starts_with(L"\\\\?\\UNC\\"))
      return Medium::Network;
    const std::wstring type = VolumeType(dir);
    return type.starts_with(L"FAT") || type == L"exFAT" ? Medium::Fat : Medium::Local;
  }

  // Windows has no file system in memory alone that vk could tell.
  bool KeptInMemory(DirHandle) override { return false; }
  // Both separators, drive letters, and names alike in either case, as
  // the volumes compare them.
  // The caller's token checked against the directory's own descriptor for
  // the right to add a file: what its access list grants, not who owns it.
  FsError CallerMayWriteIn(DirHandle dir, bool& may) override {
    may = false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetSecurityInfo(
        NativeOf(dir), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return FsErrorOfWindowsError(code);
    const FsError error = MayAddFile(descriptor, may);
    LocalFree(descriptor);
    return error;
  }

  NameRules Names() override { return {true, true}; }
  bool MakesUnnamedFiles() override { return false; }

 private:
  // Tries a call that returns a Windows code again while another program
  // holds the file (a sharing violation), for a bounded time.
  template <typename Call>
  FsError Retried(Call call) {
    DWORD code = call();
    for (int step = 0; SharingViolation(code) && step < SharingRetrySteps; ++step) {
      calls_.Pause(SharingRetryStepMs);
      code = call();
    }
    return FsErrorOfWindowsError(code);
  }

  DWORD Moved(const std::wstring& source, const std::wstring& target, DWORD flags) {
    return calls_.Move(source.c_str(), target.c_str(), flags) ? ERROR_SUCCESS : GetLastError();
  }

  FsError SetInfo(HANDLE native, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) {
    if (native == INVALID_HANDLE_VALUE) return FsError::BadHandle;
    return calls_.SetInformation(native, static_cast<int>(kind), info, size) ? FsError::None
                                                                             : LastError();
  }

  // Marks an open file for deletion: by POSIX semantics where the volume
  // takes them, so that its name is free at once, else when its last
  // handle closes. delete false takes the mark back.
  DWORD MarkDeleted(HANDLE native, bool remove) {
    FILE_DISPOSITION_INFO_EX posix{DispositionDelete | DispositionPosixSemantics};
    if (remove &&
        calls_.SetInformation(native, static_cast<int>(DispositionInfoEx), &posix, sizeof posix))
      return ERROR_SUCCESS;
    FILE_DISPOSITION_INFO plain{remove};
    return calls_.SetInformation(native, static_cast<int>(FileDispositionInfo), &plain,
                                 sizeof plain)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  // Renames the open file to target by handle; posix asks for POSIX
  // semantics (an open target is replaced too).
  DWORD RenamedByHandle(HANDLE native, const std::wstring& target, bool replace, bool posix) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = (replace ? RenameReplaceIfExists : 0) | (posix ? RenamePosixSemantics : 0);
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    const auto kind = posix ? RenameInfoEx : FileRenameInfo;
    if (!posix) rename->ReplaceIfExists = replace;
    return calls_.SetInformation(native, static_cast<int>(kind), rename,
                                 static_cast<DWORD>(buffer.size()))
               ? ERROR_SUCCESS
               : GetLastError();
  }

  // source over target in one step: the POSIX-semantics rename where the
  // volume takes it, else MoveFileExW; then the result flushed, so that
  // its new name is on the disk.
  FsError Replace(const std::wstring& source, const std::wstring& target) {
    HANDLE moving = INVALID_HANDLE_VALUE;
    if (const FsError opened =
            OpenRetried(source, DELETE | GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, moving);
        opened != FsError::None)
      return opened;
    FsError error = Retried([&] { return RenamedByHandle(moving, target, true, true); });
    if (error == FsError::Invalid || error == FsError::NotSupported ||
        error == FsError::NotImplemented) {
      CloseHandle(moving);
      error = Retried([&] { return Moved(source, target, MOVEFILE_REPLACE_EXISTING); });
      // Without POSIX semantics a file open anywhere cannot be replaced;
      // one this file system holds open is parked for the instant.
      if (error == FsError::Access && HeldOpen(target)) error = ReplaceParked(source, target);
      return error != FsError::None ? error : FlushedAt(target);
    }
    if (error == FsError::None && !FlushFileBuffers(moving)) error = LastError();
    CloseHandle(moving);
    return error;
  }

  // The target, held open by vk itself (the source of an encryption in
  // place), moves to ParkedSourceName and is marked for deletion before
  // the result takes its name: the source's data is gone with vk's last
  // handle of it, and VK.TMP is complete before. Should the name be taken
  // in the instant between, the source comes back where it can.
  FsError ReplaceParked(const std::wstring& source, const std::wstring& target) {
    const std::wstring parked = JoinParts(target, L"..\\" + std::wstring(ParkedSourceName));
    const HANDLE old = CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) return LastError();
    FsError error = Retried([&] { return RenamedByHandle(old, parked, false, false); });
    if (error == FsError::None) {
      if (const DWORD marked = MarkDeleted(old, true); marked != ERROR_SUCCESS) {
        (void)RenamedByHandle(old, target, false, false);
        error = FsErrorOfWindowsError(marked);
      } else {
        error = Retried([&] { return Moved(source, target, 0); });
        if (error == FsError::None) MarkParked(old);
        if (error != FsError::None && MarkDeleted(old, false) == ERROR_SUCCESS)
          (void)RenamedByHandle(old, target, false, false);
      }
    }
    CloseHandle(old);
    return error;
  }

  // Opens the file at path (never through a link), trying again while
  // another program holds it (a scanner looking at a new file, say).
  FsError OpenRetried(const std::wstring& path, DWORD access, DWORD share, HANDLE& native) {
    return Retried([&] {
      native = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      return native == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    });
  }

  FsError FlushedAt(const std::wstring& path) {
    HANDLE result = INVALID_HANDLE_VALUE;
    if (const FsError opened =
            OpenRetried(path, GENERIC_READ | GENERIC_WRITE, ShareForReading, result);
        opened != FsError::None)
      return opened;
    const FsError error = FlushFileBuffers(result) ? FsError::None : LastError();
    CloseHandle(result);
    return error;
  }

  // Windows flushes a file only through a handle that may write, which
  // the handle's own share mode keeps from being opened beside it: the
  // file is opened again by its name with that right and the same share
  // mode, in the handle's place, where the name still leads to it.
  FsError OpenForFlush(Slot& slot) {
    BY_HANDLE_FILE_INFORMATION was, now;
    if (!GetFileInformationByHandle(slot.Native, &was)) return LastError();
    const HANDLE old = slot.Native;
    CloseHandle(old);
    FsError error =
        OpenRetried(slot.Path, GENERIC_READ | GENERIC_WRITE, ShareForReading, slot.Native);
    if (error == FsError::None &&
        (!GetFileInformationByHandle(slot.Native, &now) ||
         now.nFileIndexHigh != was.nFileIndexHigh || now.nFileIndexLow != was.nFileIndexLow))
      error = FsError::Stale;  // another file under the name: not this one to flush
    if (error == FsError::None) {
      slot.Writable = true;
      return error;
    }
    // The handle stays open on the file it was, for reading, where it can.
    if (slot.Native != INVALID_HANDLE_VALUE) CloseHandle(slot.Native);
    slot.Native = CreateFileW(slot.Path.c_str(), GENERIC_READ, ShareForReading, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return error;
  }

  // Whether a file handle of this file system is open on the file at path.
  bool HeldOpen(const std::wstring& path) {
    const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const int held = SlotsOf(named, false);
    CloseHandle(named);
    return held > 0;
  }

  // The file handles of this file system open on the file native is, how
  // many; park marks them as having lost their name.
  int SlotsOf(HANDLE native, bool park) {
    BY_HANDLE_FILE_INFORMATION wanted;
    if (!GetFileInformationByHandle(native, &wanted)) return 0;
    std::lock_guard lock(mutex_);
    int found = 0;
    for (Slot& slot : slots_) {
      BY_HANDLE_FILE_INFORMATION held;
      if (slot.Directory || slot.Native == INVALID_HANDLE_VALUE ||
          !GetFileInformationByHandle(slot.Native, &held) ||
          held.dwVolumeSerialNumber != wanted.dwVolumeSerialNumber ||
          held.nFileIndexHigh != wanted.nFileIndexHigh ||
          held.nFileIndexLow != wanted.nFileIndexLow)
        continue;
      ++found;
      slot.Parked = slot.Parked || park;
    }
    return found;
  }

  void MarkParked(HANDLE native) { (void)SlotsOf(native, true); }

  // The name of the file system the directory is on ("NTFS", "FAT32"),
  // asked through a handle of it: the volume's root may not be openable.
  std::wstring VolumeType(DirHandle dir) {
    std::wstring full;
    if (Resolve(dir, ".", full) != FsError::None) return {};
    const HANDLE native = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (native == INVALID_HANDLE_VALUE) return {};
    wchar_t type[MAX_PATH + 1];
    const bool known = GetVolumeInformationByHandleW(native, nullptr, 0, nullptr, nullptr, nullptr,
                                                     type, MAX_PATH);
    CloseHandle(native);
    return known ? type : L"";
  }

  FsError OpenDir(DirHandle at, std::string_view path, DWORD access, DWORD flags, DirHandle& dir) {
    dir = NoHandle;
    std::wstring full;
    if (const FsError error = Resolve(at, path, full); error != FsError::None) return error;
    const HANDLE native = CreateFileW(full.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (native == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(native, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(native);
      return FsError::NotDirectory;
    }
    dir = Add({native, full, 0, true});
    return FsError::None;
  }

  // The full \\?\ path of name in dir. Only the part before the last name
  // goes through GetFullPathNameW (which reads NUL.txt as the device NUL);
  // the names below an open directory, and the last one always, are
  // joined as they are spelled.
  FsError Resolve(DirHandle dir, std::string_view name, std::wstring& full) {
    std::wstring wide;
    if (const FsError error = WideOf(name, wide); error != FsError::None) return error;
    if (wide.starts_with(L"\\\\?\\")) {
      full = wide;
      return FsError::None;
    }
    if (dir != CurrentDirectory && !NamesItsVolume(wide)) {
      std::lock_guard lock(mutex_);
      const Slot* slot = SlotLocked(dir);
      if (slot == nullptr || !slot->Directory) return FsError::BadHandle;
      full = JoinParts(slot->Path, wide);
      return FsError::None;
    }
    const std::size_t cut = wide.find_last_of(L"\\/");
    std::wstring parent = cut == std::wstring::npos ? L"." : wide.substr(0, cut + 1);
    std::wstring last = cut == std::wstring::npos ? wide : wide.substr(cut + 1);
    if (cut == std::wstring::npos && wide.size() >= 2 && wide[1] == L':') {
      parent = wide.substr(0, 2);  // C:name, in the drive's working directory
      last = wide.substr(2);
    }
    const DWORD size = GetFullPathNameW(parent.c_str(), 0, nullptr, nullptr);
    if (size == 0) return LastError();
    std::wstring absolute(size, L'\0');
    const DWORD length = GetFullPathNameW(parent.c_str(), size, absolute.data(), nullptr);
    if (length == 0 || length >= size) return LastError();
    absolute.resize(length);
    full = JoinParts(LongForm(absolute), last);
    return FsError::None;
  }

  static OVERLAPPED Offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  static DWORD Piece(std::size_t left) {
    constexpr std::size_t Most = 1u << 30;
    return static_cast<DWORD>(left < Most ? left : Most);
  }

  int Add(Slot slot) {
    std::lock_guard lock(mutex_);
    for (std::size_t index = 0; index < slots_.size(); ++index) {
      if (slots_[index].Native == INVALID_HANDLE_VALUE) {
        slots_[index] = std::move(slot);
        return static_cast<int>(index);
      }
    }
    slots_.push_back(std::move(slot));
    return static_cast<int>(slots_.size() - 1);
  }

  HANDLE Take(int handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = SlotLocked(handle);
    if (slot == nullptr) return INVALID_HANDLE_VALUE;
    const HANDLE native = slot->Native;
    *slot = {};
    return native;
  }

  // A slot's own thread reads and moves its position (one thread per handle).
  Slot* Find(int handle) {
    std::lock_guard lock(mutex_);
    return SlotLocked(handle);
  }

  HANDLE NativeOf(int handle) {
    std::lock_guard lock(mutex_);
    const Slot* slot = SlotLocked(handle);
    return slot == nullptr ? INVALID_HANDLE_VALUE : slot->Native;
  }

  Slot* SlotLocked(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(handle)];
    return slot.Native == INVALID_HANDLE_VALUE ? nullptr : &slot;
  }

  WindowsFileCalls calls_;
  std::mutex mutex_;
  std::deque<Slot> slots_;  // grows at its end: a slot never moves
};

}  // namespace

WindowsFileCalls SystemFileCalls() {
  return {[](void* file, int kind, void* info, unsigned long size) {
            return SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kind),
                                              info, size) != FALSE;
          },
          [](const wchar_t* from, const wchar_t* to, unsigned long flags) {
            return MoveFileExW(from, to, flags) != FALSE;
          },
          [](unsigned long ms) { Sleep(ms); }};
}

std::unique_ptr<FileSystem> NewWindowsFileSystem(const WindowsFileCalls& calls) {
  return std::make_unique<WindowsFs>(calls);
}

FileSystem& SystemFileSystem() {
  // Never destroyed: a thread still running at exit may be using it.
  static FileSystem* const system = NewWindowsFileSystem(SystemFileCalls()).release();
  return *system;
}

bool OwnedByCaller(const FileInfo& info) {
  return info.Owner == OwnerCaller;
}

bool OwnedByCallerOrAdministrator(const FileInfo& info) {
  return OwnedByCaller(info) || info.Owner == OwnerAdministrator;
}
