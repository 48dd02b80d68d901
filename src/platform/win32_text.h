// UTF-8 inside the program, UTF-16 at the Windows API.
#ifndef GVMENU_PLATFORM_WIN32_TEXT_H_
#define GVMENU_PLATFORM_WIN32_TEXT_H_

#include <string>

#include "platform/sys_error.h"

namespace gv {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Maps a Windows error code to the exit-status code and cause.
SysError FromWin32(unsigned long error);
// The same for GetLastError().
SysError LastWin32Error();

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_TEXT_H_
