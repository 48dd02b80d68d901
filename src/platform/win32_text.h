// UTF-8 inside the program, UTF-16 at the Windows API.
#ifndef GVMENU_PLATFORM_WIN32_TEXT_H_
#define GVMENU_PLATFORM_WIN32_TEXT_H_

#include <string>

#include "platform/sys_error.h"

namespace gv {

// Exact conversions: false, and nothing written, when `text` is not valid
// UTF-8 (or UTF-16, an unpaired surrogate above all) or does not come back
// unchanged the other way. A name that only converts approximately would
// name another file.
bool WidenExactly(const std::string& text, std::wstring* wide);
bool NarrowExactly(const std::wstring& text, std::string* narrow);

// For text that is only shown or compared: what does not convert becomes
// U+FFFD.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Maps a Windows error code to the exit-status code and cause.
SysError FromWin32(unsigned long error);
// The same for GetLastError().
SysError LastWin32Error();

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_TEXT_H_
