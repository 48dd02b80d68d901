// The locks of Windows: a lock file beside the file it guards, held open
// without sharing and locked, and deleted when its handle is closed.
#ifndef GVMENU_PLATFORM_WIN32_LOCK_H_
#define GVMENU_PLATFORM_WIN32_LOCK_H_

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace gv {

// Takes the lock whose lock file is `path`, without waiting: kErrBusy when
// another run holds it. A lock file that no run holds but this run may not
// open for writing, such as one that a killed run of another account left,
// is removed where this run may remove it, and a new one made.
SysError TryLockAt(const std::string& path, std::unique_ptr<Lock>* lock);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_LOCK_H_
