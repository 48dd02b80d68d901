#include "platform/win32_text.h"

#include <windows.h>

#include <algorithm>

namespace gv {

std::wstring Widen(const std::string& text) {
  auto convert = [&](UINT codePage, DWORD flags) {
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), n);
    return wide;
  };
  if (text.empty()) return std::wstring();
  // Every name here came from the wide command line as UTF-8. A byte that
  // is not UTF-8 becomes U+FFFD alone; the rest of the name, a non-ASCII
  // directory above all, is never re-read in the ANSI code page.
  return convert(CP_UTF8, 0);
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}

SysError FromWin32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SysError::Of(kErrFileNotFound, CauseOf(kErrFileNotFound));
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return SysError::Of(kErrPathNotFound, CauseOf(kErrPathNotFound));
    case ERROR_TOO_MANY_OPEN_FILES:
      return SysError::Of(kErrTooManyOpenFiles, CauseOf(kErrTooManyOpenFiles));
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return SysError::Of(kErrAccessDenied, CauseOf(kErrAccessDenied));
    case ERROR_WRITE_PROTECT:
      return SysError::Of(kErrAccessDenied, "write-protected disk");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return SysError::Of(kErrBusy, "file is in use by another program");
    case ERROR_NOT_SAME_DEVICE:
      return SysError::Of(kErrCrossDevice, CauseOf(kErrCrossDevice));
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return SysError::Of(kErrExists, CauseOf(kErrExists));
    case ERROR_FILENAME_EXCED_RANGE:
      return SysError::Of(kErrNameTooLong, CauseOf(kErrNameTooLong));
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return SysError::Of(kErrNoMemory, CauseOf(kErrNoMemory));
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return SysError::Of(kErrNoDevice, CauseOf(kErrNoDevice));
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return SysError::Of(kErrIo, CauseOf(kErrIo));
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    default:
      break;
  }
  return SysError::Of(kErrOther, "system error " + std::to_string(error));
}

SysError LastWin32Error() { return FromWin32(GetLastError()); }

}  // namespace gv
