/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into SysError values. Each
 * direction has one helper, and the flags passed to it decide whether malformed input fails or is
 * replaced. The exact conversions run both helpers and hand out a result only when the round trip
 * gives back the input; the lenient ones make a single pass and ignore the helper's answer.
 */
#include "platform/win32_text.h"

#include <windows.h>

namespace gv {

namespace {

// MB_ERR_INVALID_CHARS and WC_ERR_INVALID_CHARS make the conversions fail
// where they would otherwise put U+FFFD in.
bool ToWide(const std::string& text, DWORD flags, std::wstring* wide) {
  wide->clear();
  // The API refuses a length of 0, so without this an empty text would count as a failed
  // conversion.
  if (text.empty()) return true;
  int size = static_cast<int>(text.size());
  // Without a buffer the call only measures. The explicit length keeps a terminator out of the
  // count: the two bytes of U+00E9 give n = 1, the four bytes of a character above U+FFFF give n =
  // 2, a surrogate pair.
  int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide->assign(static_cast<std::size_t>(n), L'\0');
  return MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide->data(), n) == n;
}

bool ToNarrow(const std::wstring& text, DWORD flags, std::string* narrow) {
  narrow->clear();
  if (text.empty()) return true;
  int size = static_cast<int>(text.size());
  // For CP_UTF8 the last two arguments, the default character and its flag, have to be null or the
  // call fails.
  int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  narrow->assign(static_cast<std::size_t>(n), '\0');
  return WideCharToMultiByte(CP_UTF8, flags, text.data(), size, narrow->data(), n, nullptr,
                             nullptr) == n;
}

}  // namespace

bool WidenExactly(const std::string& text, std::wstring* wide) {
  // A NUL would end the name where the system reads it.
  if (text.find('\0') != std::string::npos) return false;
  // Built in locals, so that `*wide` keeps its old value on every failure.
  std::wstring out;
  std::string back;
  // Both ways: a converter that lets something through in one direction
  // is caught by the other.
  if (!ToWide(text, MB_ERR_INVALID_CHARS, &out) || !ToNarrow(out, WC_ERR_INVALID_CHARS, &back) ||
      back != text) {
    return false;
  }
  *wide = std::move(out);
  return true;
}

bool NarrowExactly(const std::wstring& text, std::string* narrow) {
  // A NUL inside `text` passes here, since it survives both conversions; only WidenExactly refuses
  // it.
  std::string out;
  std::wstring back;
  if (!ToNarrow(text, WC_ERR_INVALID_CHARS, &out) || !ToWide(out, MB_ERR_INVALID_CHARS, &back) ||
      back != text) {
    return false;
  }
  *narrow = std::move(out);
  return true;
}

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  // A byte that is not UTF-8 becomes U+FFFD alone; the rest of the text is
  // never re-read in the ANSI code page.
  (void)ToWide(text, 0, &wide);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  (void)ToNarrow(text, 0, &narrow);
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
    // Same code as a plain denial, but with a cause of its own, so that the message tells the two
    // apart.
    case ERROR_INVALID_OWNER:
      return SysError::Of(kErrAccessDenied, "not allowed to give the file to that owner");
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
  // The number is kept in the text: 1234 reads "system error 1234". Zero has no case either and
  // comes out as kErrOther, not as success, so call this only once something has failed.
  return SysError::Of(kErrOther, "system error " + std::to_string(error));
}

// The last error belongs to the thread and later API calls may overwrite it: take it before any
// cleanup, as GiveOwner and GiveDacl do ahead of CloseHandle.
SysError LastWin32Error() { return FromWin32(GetLastError()); }

}  // namespace gv
