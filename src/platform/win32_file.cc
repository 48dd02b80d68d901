#include "platform/win32_file.h"

#include <algorithm>
#include <cwchar>

#include "platform/break_flag.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

namespace gv {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

SysError InfoOf(HANDLE handle, bool followed, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return LastWin32Error();
  *info = FileInfo();
  info->device = data.dwVolumeSerialNumber;
  info->inode = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info->size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  info->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info->links = data.nNumberOfLinks;
  info->owner = OwnerOf(handle);
  // Only symbolic links and junctions lead elsewhere; other reparse points
  // (deduplicated, compressed or cloud files) are files like any other.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  bool link = !followed && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
              IsReparseTagNameSurrogate(tag.ReparseTag);
  info->symlink = link;
  info->regular = !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  GetFileType(handle) == FILE_TYPE_DISK;
  return SysError::None();
}

Win32File::~Win32File() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  if (mutex_ != nullptr) {
    if (locked_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

SysError Win32File::Read(unsigned char* buffer, std::size_t size, std::size_t* got) {
  DWORD n = 0;
  DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_, buffer, ask, &n, nullptr)) return LastWin32Error();
  *got = n;
  return SysError::None();
}

SysError Win32File::Write(const unsigned char* data, std::size_t size) {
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

SysError Win32File::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return SysError::None();
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return LastWin32Error();
  return SysError::None();
}

SysError Win32File::Info(FileInfo* info) {
  if (handle_ == INVALID_HANDLE_VALUE) return FromWin32(ERROR_INVALID_HANDLE);
  return InfoOf(handle_, true, info);
}

SysError Win32File::Truncate() {
  SysError e = Seek(0);
  if (!e.Failed() && !SetEndOfFile(handle_)) e = LastWin32Error();
  return e;
}

// The lock is a mutex named after the file's identity, not a byte-range
// lock: it must outlive the open file, which has to be closed before
// another file can be renamed onto its name. A run that was killed
// leaves it abandoned, which the next run simply takes.
SysError Win32File::Lock(bool wait) {
  if (mutex_ == nullptr) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle_, &data)) return LastWin32Error();
    wchar_t name[64];
    for (const wchar_t* space : {L"Global", L"Local"}) {
      swprintf(name, 64, L"%ls\\gvmenu-%08lx-%08lx%08lx", space, data.dwVolumeSerialNumber,
               data.nFileIndexHigh, data.nFileIndexLow);
      mutex_ = CreateMutexW(nullptr, FALSE, name);
      if (mutex_ != nullptr) break;
    }
    if (mutex_ == nullptr) return LastWin32Error();
  }
  DWORD got = WaitForSingleObject(mutex_, 0);
  if (got != WAIT_TIMEOUT || !wait) return Taken(got);
  // While it waits, the run must not keep the file open: the run that
  // holds it could not rename its new text onto it.
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  ULONGLONG start = GetTickCount64();
  while ((got = WaitForSingleObject(mutex_, 20)) == WAIT_TIMEOUT) {
    if (GetTickCount64() - start >= reopen_.lockWaitMs) return Taken(got);
    if (BreakPending()) return SysError::Of(kErrInterrupted, CauseOf(kErrInterrupted));
  }
  SysError e = Taken(got);
  if (e.Failed()) return e;
  // The file its name names now: the caller sees whether it is the one
  // it asked for, and asks again if not.
  handle_ = CreateFileW(reopen_.name.c_str(), reopen_.access, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return LastWin32Error();
  }
  return SysError::None();
}

SysError Win32File::Taken(DWORD got) {
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    locked_ = true;
    return SysError::None();
  }
  if (got == WAIT_TIMEOUT) return SysError::Of(kErrBusy, CauseOf(kErrBusy));
  return LastWin32Error();
}

SysError Win32File::SetMode(std::uint32_t mode) {
  // The read-only attribute is all there is of the permission bits here.
  bool readOnly = (mode & 0222) == 0;
  return SetAttributes(handle_, ~DWORD{FILE_ATTRIBUTE_READONLY},
                       readOnly ? FILE_ATTRIBUTE_READONLY : 0);
}

AttributeCopy Win32File::CopyAttributesFrom(File& from) {
  auto* source = dynamic_cast<Win32File*>(&from);
  if (source == nullptr) {
    AttributeCopy result;
    result.accessRules = SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    return result;
  }
  return CopySecurity(source->handle_, handle_);
}

}  // namespace gv
