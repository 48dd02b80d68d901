// The locks of Windows: a lock file beside the file it guards, held open
// with reading and deleting shared only, locked, and deleted when its
// handle is closed.
#ifndef GVMENU_PLATFORM_WIN32_LOCK_H_
#define GVMENU_PLATFORM_WIN32_LOCK_H_

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// Takes the lock whose lock file is `path`, without waiting: kErrBusy when
// another run holds it. A new lock file is made in one call with the
// security descriptor `security` (LockFileSecurity; inherited where empty),
// and gets this run's record. A lock file that no run holds but this run
// may not open for writing, such as one that a killed run of another
// account left, is removed where this run may remove it, and a new one
// made.
//
// A lock file whose record says its maker's lock does not reach, or that
// this run's own lock does not reach (under Wine, whose unix file system
// below cannot be known), is held until it is judged stale (lock_claim.h),
// and is then taken over only by moving it to a name of this run's own and
// finding there exactly what was judged. The holder keeps its heartbeat
// going until it lets go.
struct Win32LockPlace {
  LockTimes times;
  ClaimWatch watch;                                    // the lock file there judged by its content
  bool watching = false;                               // the last try judged it so
  std::chrono::steady_clock::time_point watchStarted;  // the first look that did
  std::chrono::steady_clock::time_point nextLook;
};

SysError TryLockAt(const std::string& path, const std::vector<BYTE>& security,
                   Win32LockPlace* place, std::unique_ptr<Lock>* lock);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_LOCK_H_
