// The locks of Windows: a lock file beside the file it guards, held open
// with reading and deleting shared only, locked, and deleted when its
// handle is closed.
#ifndef GVMENU_PLATFORM_WIN32_LOCK_H_
#define GVMENU_PLATFORM_WIN32_LOCK_H_

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace gv {

// Takes the lock whose lock file is `path`, without waiting: kErrBusy when
// another run holds it. A new lock file is made in one call with the
// security descriptor `security` (LockFileSecurity; inherited where empty),
// and gets this run's record. A lock file that no run holds but this run
// may not open for writing, such as one that a killed run of another
// account left, is removed where this run may remove it, and a new one
// made.
SysError TryLockAt(const std::string& path, const std::vector<BYTE>& security,
                   std::unique_ptr<Lock>* lock);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_LOCK_H_
