#include "platform/win32_file_system.h"

#include <windows.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/win32_text.h"

namespace gv {

namespace {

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
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return LastWin32Error();
    return SysError::None();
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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  SysError e =
      Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &file);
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
  *info = FileInfo();
  info->device = data.dwVolumeSerialNumber;
  info->inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info->regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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
  DWORD n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  SysError e = n == 0 ? LastWin32Error() : SysError::None();
  CloseHandle(handle);
  if (e.Failed()) return e;
  name.resize(n);
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  *target = Narrow(name);
  return SysError::None();
}

SysError Win32FileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, file);
}

SysError Win32FileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, file);
}

SysError Win32FileSystem::CreateNew(const std::string& path, std::uint32_t /*mode*/,
                                    std::unique_ptr<File>* file) {
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, file);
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

SysError Win32FileSystem::SetMode(const std::string& path, std::uint32_t mode) {
  // The read-only attribute is all there is of the permission bits here.
  std::wstring name = Widen(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastWin32Error();
  DWORD wanted = (mode & 0222) == 0 ? (attributes | FILE_ATTRIBUTE_READONLY)
                                    : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted != attributes && !SetFileAttributesW(name.c_str(), wanted)) return LastWin32Error();
  return SysError::None();
}

SysError Win32FileSystem::SetOwner(const std::string&, std::uint32_t, std::uint32_t) {
  return SysError::None();
}

SysError Win32FileSystem::SyncDirectory(const std::string&) {
  // Directories cannot be flushed on Windows; renames are made with
  // MOVEFILE_WRITE_THROUGH instead.
  return SysError::None();
}

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace gv
