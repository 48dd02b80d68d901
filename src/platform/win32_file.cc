/*
 * Opens files by name, describes what a handle refers to, and reads, writes and closes open files
 * through Win32 calls. Names are widened first, then opened by OpenHandle, which OpenFile wraps
 * into a Win32File that owns the handle. StatPath opens a handle just long enough for InfoOf to
 * describe it, and Win32File::Info uses the same InfoOf on its own handle. A file opened for
 * reading saves its protection during Close, so CopyAttributesFrom can still hand it to another
 * file afterwards.
 */
#include "platform/win32_file.h"

#include <algorithm>

#include "platform/win32_names.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

namespace gv {

bool HeldForAMoment(DWORD error, bool accessDeniedToo) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (accessDeniedToo && error == ERROR_ACCESS_DENIED);
}

SysError OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags, HANDLE* handle) {
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  // Up to 20 attempts with 50 ms between them, so at most 19 * 50 = 950 ms of sleep. Access denied
  // ends the attempts at once here. Nothing may come between this and LastWin32Error, which
  // reports the last attempt's error.
  bool opened = Retrying(
      [&] {
        *handle = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        return *handle != INVALID_HANDLE_VALUE;
      },
      false);
  return opened ? SysError::None() : LastWin32Error();
}

SysError OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags, std::unique_ptr<File>* file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  SysError e = OpenHandle(path, access, share, disposition, flags, &handle);
  if (e.Failed()) return e;
  // A file opened to be read may be the menu, whose protection the new
  // text gets, also after the menu had to be closed for the rename.
  *file = std::make_unique<Win32File>(handle, (access & GENERIC_WRITE) == 0);
  return SysError::None();
}

// WRITE_DAC lets the access rules be replaced through this handle, and DELETE lets the file be
// renamed while it is open.
SysError CreateNewFile(const std::string& path, std::unique_ptr<File>* file) {
  // Shared for deleting only: a program that opened it before it had the
  // menu's protection could otherwise keep reading what comes into it.
  return OpenFile(path, GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, FILE_SHARE_DELETE,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, file);
}

SysError StatPath(const std::string& path, bool followLinks, FileInfo* info) {
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW opens no directory.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // READ_CONTROL for the owner; a file that denies it is still described.
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         flags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
  e = InfoOf(handle, followLinks, info);
  CloseHandle(handle);
  return e;
}

SysError InfoOf(HANDLE handle, bool followed, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return LastWin32Error();
  *info = FileInfo();
  info->device = data.dwVolumeSerialNumber;
  // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 2 give
  // 0x100000002.
  info->inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // MayWrite tests these bits with 0222: 0666 leaves 0222, 0444 leaves 0.
  info->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info->links = data.nNumberOfLinks;
  // Counted in FILETIME's 100 ns ticks since 1601, not in Unix time.
  info->modified = static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime}
                                              << 32) |
                                             data.ftLastWriteTime.dwLowDateTime);
  info->owner = OwnerOf(handle);
  // Only symbolic links and junctions lead elsewhere; other reparse points
  // (deduplicated, compressed or cloud files) are files like any other.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  // If the tag cannot be read, the entry counts as no link.
  bool link = !followed && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
              IsReparseTagNameSurrogate(tag.ReparseTag);
  info->symlink = link;
  // A junction has the directory attribute too, so the link test comes first. At most one of
  // symlink, directory and regular is true.
  info->directory = !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->regular = !link && !info->directory && GetFileType(handle) == FILE_TYPE_DISK;
  return SysError::None();
}

Win32File::~Win32File() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

SysError Win32File::Read(unsigned char* buffer, std::size_t size, std::size_t* got) {
  DWORD n = 0;
  // ReadFile takes a 32-bit count: a size of exactly 4 GiB would be cut to 0. A caller may
  // therefore get less than it asked for, and 0 at the end of a file.
  DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_, buffer, ask, &n, nullptr)) return LastWin32Error();
  *got = n;
  return SysError::None();
}

// Writes everything or fails, possibly after part of it has been written. 2.5 GiB is asked for as
// 1, 1 and 0.5 GiB; size 0 succeeds without a call.
SysError Win32File::Write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle_, data, ask, &n, nullptr)) return LastWin32Error();
    // A successful write of no bytes would otherwise repeat forever.
    if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
    data += n;
    size -= n;
  }
  return SysError::None();
}

SysError Win32File::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return LastWin32Error();
  return SysError::None();
}

SysError Win32File::Sync() {
  // Consoles and pipes cannot be flushed; there is nothing to make durable.
  if (!FlushFileBuffers(handle_) && GetLastError() != ERROR_INVALID_HANDLE &&
      GetLastError() != ERROR_INVALID_FUNCTION) {
    return LastWin32Error();
  }
  return SysError::None();
}

// The protection is read first because it needs the open handle. A second Close does nothing and
// succeeds.
SysError Win32File::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return SysError::None();
  if (keepProtection_ && !protectionKept_) {
    kept_ = ReadProtection(handle_);
    protectionKept_ = true;
  }
  HANDLE handle = handle_;
  // Cleared before the result is known, so that the destructor does not close the same handle
  // again even when CloseHandle fails.
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return LastWin32Error();
  return SysError::None();
}

SysError Win32File::Info(FileInfo* info) {
  if (handle_ == INVALID_HANDLE_VALUE) return FromWin32(ERROR_INVALID_HANDLE);
  return InfoOf(handle_, true, info);
}

SysError Win32File::Truncate() {
  // SetEndOfFile cuts at the current position, so that must be 0 first; later writes then start
  // there too.
  SysError e = Seek(0);
  if (!e.Failed() && !SetEndOfFile(handle_)) e = LastWin32Error();
  return e;
}

SysError Win32File::MayWrite() {
  FileInfo info;
  SysError e = Info(&info);
  if (e.Failed()) return e;
  if (!info.regular) return SysError::Of(kErrAccessDenied, "not a regular file");
  // The read-only attribute is separate from the access rules, so it is tested apart from
  // AccessGranted.
  if ((info.mode & 0222) == 0) return SysError::Of(kErrAccessDenied, "read-only file");
  return AccessGranted(handle_, FILE_GENERIC_WRITE);
}

// One write bit is enough to clear the attribute: 0644 & 0222 is 0200, while 0444 & 0222 is 0 and
// sets it.
SysError Win32File::SetMode(std::uint32_t mode) {
  // The read-only attribute is all there is of the permission bits here.
  bool readOnly = (mode & 0222) == 0;
  return SetAttributes(handle_, ~DWORD{FILE_ATTRIBUTE_READONLY},
                       readOnly ? FILE_ATTRIBUTE_READONLY : 0);
}

AttributeCopy Win32File::CopyAttributesFrom(File& from) {
  // Another kind of File has no Windows protection to read, so the failure is reported in
  // accessRules and this file stays unchanged.
  auto* source = dynamic_cast<Win32File*>(&from);
  if (source == nullptr) {
    AttributeCopy result;
    result.accessRules = SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    return result;
  }
  return ApplyProtection(source->ProtectionNow(), handle_);
}

Protection Win32File::ProtectionNow() const {
  // While the file is open its protection is read afresh; the saved copy serves only after Close.
  if (handle_ == INVALID_HANDLE_VALUE && protectionKept_) return kept_;
  return ReadProtection(handle_);
}

}  // namespace gv
