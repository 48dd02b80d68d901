// What Windows makes of a name before it reaches a file.
#ifndef GVMENU_PLATFORM_WIN32_NAMES_H_
#define GVMENU_PLATFORM_WIN32_NAMES_H_

#include <string>

#include "platform/sys_error.h"

namespace gv {

// The UTF-16 form of `path`, exactly; a name without one fails with
// kErrInvalid rather than reach another file.
SysError WideName(const std::string& path, std::wstring* wide);

// Whether the last component of `path` is one of the names Windows keeps
// for devices (NUL, CON, AUX, PRN, COM0 to COM9, LPT0 to LPT9, CONIN$,
// CONOUT$), with any extension, any trailing blanks and dots, any stream.
// Behind "\\?\" such a name can be a file of its own, which no other
// program can open under its name: it is no menu either.
bool IsDeviceName(const std::string& path);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_NAMES_H_
