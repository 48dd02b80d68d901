#include "platform/win32_file_system.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/break_flag.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace gv {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An indexer or a virus scanner may hold a file for a moment: a call that
// meets one is tried again for about a second.
constexpr int kTries = 20;
constexpr DWORD kPauseMs = 50;

bool HeldByAnother(DWORD error, bool accessDeniedToo) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (accessDeniedToo && error == ERROR_ACCESS_DENIED);
}

template <typename Call>
bool Retrying(Call call, bool accessDeniedToo) {
  for (int i = 1;; ++i) {
    if (call()) return true;
    if (i == kTries || !HeldByAnother(GetLastError(), accessDeniedToo)) return false;
    Sleep(kPauseMs);
  }
}

// The attributes a menu keeps; read-only is the permission bits' business.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

SysError SetAttributes(HANDLE handle, DWORD keep, DWORD set) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastWin32Error();
  }
  DWORD wanted = (basic.FileAttributes & keep) | set;
  if (wanted == basic.FileAttributes) return SysError::None();
  FILE_BASIC_INFO change = {};  // times of 0 stay as they are
  change.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change)) {
    return LastWin32Error();
  }
  return SysError::None();
}

// The DACL of `from`, protected or inheriting as it is, on `to`.
SysError CopyDacl(HANDLE from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return FromWin32(rc);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED)) {
    what |= PROTECTED_DACL_SECURITY_INFORMATION;
  } else {
    what |= UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  rc = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  return rc == ERROR_SUCCESS ? SysError::None() : FromWin32(rc);
}

// The owner of `from` on `to`, where this process may give files away.
void CopyOwner(HANDLE from, HANDLE to) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(from, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    return;
  }
  HANDLE writable = ReOpenFile(to, WRITE_OWNER, kShareAll, 0);
  if (writable != INVALID_HANDLE_VALUE) {
    (void)SetSecurityInfo(writable, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                          nullptr, nullptr);
    CloseHandle(writable);
  }
  LocalFree(sd);
}

class Win32File : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_, buffer, ask, &n, nullptr)) return LastWin32Error();
    *got = n;
    return SysError::None();
  }

  SysError Write(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      DWORD n = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      if (!WriteFile(handle_, data, ask, &n, nullptr)) return LastWin32Error();
      if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
      data += n;
      size -= n;
    }
    return SysError::None();
  }

  SysError Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return LastWin32Error();
    return SysError::None();
  }

  SysError Sync() override {
    // Consoles and pipes cannot be flushed; there is nothing to make durable.
    if (!FlushFileBuffers(handle_) && GetLastError() != ERROR_INVALID_HANDLE &&
        GetLastError() != ERROR_INVALID_FUNCTION) {
      return LastWin32Error();
    }
    return SysError::None();
  }

  SysError Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return SysError::None();
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return LastWin32Error();
    return SysError::None();
  }

  SysError Info(FileInfo* info) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle_, &data)) return LastWin32Error();
    FillInfo(data, info);
    return SysError::None();
  }

  SysError Truncate() override {
    SysError e = Seek(0);
    if (!e.Failed() && !SetEndOfFile(handle_)) e = LastWin32Error();
    return e;
  }

  SysError SetMode(std::uint32_t mode) override {
    // The read-only attribute is all there is of the permission bits here.
    bool readOnly = (mode & 0222) == 0;
    return SetAttributes(handle_, ~DWORD{FILE_ATTRIBUTE_READONLY},
                         readOnly ? FILE_ATTRIBUTE_READONLY : 0);
  }

  SysError SetOwner(std::uint32_t, std::uint32_t) override { return SysError::None(); }

  AttributeCopy CopyAttributesFrom(File& from) override {
    AttributeCopy result;
    auto* source = dynamic_cast<Win32File*>(&from);
    if (source == nullptr) return result;
    CopyOwner(source->handle_, handle_);
    result.accessRules = CopyDacl(source->handle_, handle_);
    FILE_BASIC_INFO basic;
    SysError e =
        GetFileInformationByHandleEx(source->handle_, FileBasicInfo, &basic, sizeof basic)
            ? SetAttributes(handle_, ~kKeptAttributes, basic.FileAttributes & kKeptAttributes)
            : LastWin32Error();
    if (e.Failed()) {
      result.other = e;
      result.otherName = "hidden, system, archive, not content indexed";
    }
    return result;
  }

  static void FillInfo(const BY_HANDLE_FILE_INFORMATION& data, FileInfo* info) {
    *info = FileInfo();
    info->device = data.dwVolumeSerialNumber;
    info->inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    info->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info->links = data.nNumberOfLinks;
    info->regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

 private:
  HANDLE handle_;
};

SysError Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
              std::unique_ptr<File>* file) {
  std::wstring name = Widen(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool opened = Retrying(
      [&] {
        handle = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      false);
  if (!opened) return LastWin32Error();
  *file = std::make_unique<Win32File>(handle);
  return SysError::None();
}

}  // namespace

ProbeResult Win32FileSystem::ProbeWritable(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {LastWin32Error()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {SysError::Of(kErrAccessDenied, "is a directory")};
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return {SysError::Of(kErrAccessDenied, "not a regular file")};
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {SysError::Of(kErrAccessDenied, "read-only file")};
  }
  std::unique_ptr<File> file;
  SysError e = Open(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, &file);
  if (e.Failed()) return {e};
  return {file->Close(), true};
}

SysError Win32FileSystem::Stat(const std::string& path, bool followLinks, FileInfo* info) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
  BY_HANDLE_FILE_INFORMATION data;
  BOOL ok = GetFileInformationByHandle(handle, &data);
  SysError e = ok ? SysError::None() : LastWin32Error();
  CloseHandle(handle);
  if (e.Failed()) return e;
  Win32File::FillInfo(data, info);
  info->symlink = !followLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return SysError::None();
}

SysError Win32FileSystem::ResolveLinks(const std::string& path, std::string* target) {
  // The final name keeps the case the file has on the disk, so a menu
  // typed in other letters keeps its own name.
  HANDLE handle = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = 0;
  // Grown until the whole name fits: some systems answer a short buffer
  // with the size needed, some with ERROR_MORE_DATA.
  for (int tries = 0; tries < 8; ++tries) {
    n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 &&
        (GetLastError() == ERROR_MORE_DATA || GetLastError() == ERROR_INSUFFICIENT_BUFFER)) {
      name.resize(name.size() * 2);
    } else if (n >= name.size()) {
      name.resize(static_cast<std::size_t>(n) + 1);
    } else {
      break;
    }
  }
  SysError e = n == 0 ? LastWin32Error() : SysError::None();
  CloseHandle(handle);
  // The name's own attributes, not those of the file it leads to.
  DWORD own = GetFileAttributesW(Widen(path).c_str());
  bool plain = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (e.Failed() && plain) {
    // Some systems cannot give the final name of a long path. A file that
    // is no link is where its name says, under its own letters.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return e;
    FindClose(search);
    std::size_t base = path.find_last_of("/\\:");
    *target = path.substr(0, base == std::string::npos ? 0 : base + 1) + Narrow(found.cFileName);
    return SysError::None();
  }
  if (e.Failed()) return e;
  name.resize(n);
  // Only a name that fits in MAX_PATH can do without its \\?\ prefix.
  if (name.size() - std::min<std::size_t>(name.size(), 4) >= MAX_PATH) {
    *target = Narrow(name);
    return SysError::None();
  }
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  *target = Narrow(name);
  return SysError::None();
}

SysError Win32FileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  // Nobody writes the menu while it is read; another of its names may go.
  return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
              FILE_FLAG_SEQUENTIAL_SCAN, file);
}

// The work file must stay renamable while it is held.
constexpr DWORD kUpdate = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC;

SysError Win32FileSystem::CreateNew(const std::string& path, std::uint32_t /*mode*/,
                                    std::unique_ptr<File>* file) {
  // Renamable while it is open: the work file takes the menu's place so.
  return Open(path, kUpdate, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
              file);
}

SysError Win32FileSystem::Link(const std::string& from, const std::string& to) {
  if (!CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr)) return LastWin32Error();
  return SysError::None();
}

SysError Win32FileSystem::Rename(const std::string& from, const std::string& to) {
  std::wstring source = Widen(from);
  std::wstring target = Widen(to);
  bool moved = Retrying(
      [&] {
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      true);
  return moved ? SysError::None() : LastWin32Error();
}

SysError Win32FileSystem::Remove(const std::string& path) {
  std::wstring name = Widen(path);
  bool removed = Retrying([&] { return DeleteFileW(name.c_str()) != 0; }, true);
  return removed ? SysError::None() : LastWin32Error();
}

SysError Win32FileSystem::SyncDirectory(const std::string&) {
  // Directories cannot be flushed on Windows; renames are made with
  // MOVEFILE_WRITE_THROUGH instead.
  return SysError::None();
}

namespace {

// A turn: the lock file, open without sharing and locked, deleted when its
// handle is closed, also by the system when the run that held it died.
class Win32Turn : public Turn {
 public:
  explicit Win32Turn(HANDLE handle) : handle_(handle) {}
  Win32Turn(const Win32Turn&) = delete;
  Win32Turn& operator=(const Win32Turn&) = delete;
  ~Win32Turn() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }

}  // namespace

SysError Win32FileSystem::TryTurn(const std::string& path, std::unique_ptr<Turn>* turn) {
  std::wstring name = Widen(path);
  HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Held open by another run, or being deleted by the one that just let go.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        (error == ERROR_ACCESS_DENIED &&
         GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)) {
      return Busy();
    }
    return FromWin32(error);
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size) || size.QuadPart != 0) {
    // Somebody's own file of that name: it must not go when we close it.
    FILE_DISPOSITION_INFO keep = {FALSE};
    (void)SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep);
    CloseHandle(handle);
    return SysError::Of(kErrAccessDenied, "not an empty file, so not a turn file");
  }
  OVERLAPPED whole = {};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Busy();
    return FromWin32(error);
  }
  // Another run may have deleted the file between our open and our lock,
  // and a third made a new one: only the file the name names now is the turn.
  BY_HANDLE_FILE_INFORMATION held;
  FileInfo now;
  if (!GetFileInformationByHandle(handle, &held) || Stat(path, false, &now).Failed() ||
      now.inode != ((std::uint64_t{held.nFileIndexHigh} << 32) | held.nFileIndexLow)) {
    CloseHandle(handle);
    return Busy();
  }
  *turn = std::make_unique<Win32Turn>(handle);
  return SysError::None();
}

std::string Win32FileSystem::CurrentDirectory() const {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  DWORD got = GetCurrentDirectoryW(size, name.data());
  if (got == 0 || got >= size) return "";
  name.resize(got);
  return Narrow(name);
}

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace gv
