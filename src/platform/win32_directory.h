// A directory of Windows held open, and the locks runs take in it.
#ifndef GVMENU_PLATFORM_WIN32_DIRECTORY_H_
#define GVMENU_PLATFORM_WIN32_DIRECTORY_H_

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// Holds the directory `path`. It is held open without sharing deletion, so
// that nobody can rename or remove it while the run works in it: its name
// keeps leading to it, and the names inside it are used by that name.
// Its locks keep and judge their claims by `times`.
SysError OpenWin32Directory(const std::string& path, std::unique_ptr<Directory>* dir,
                            const LockTimes& times = {});

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_DIRECTORY_H_
