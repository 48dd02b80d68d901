// Whole-file locks that hold between processes and on NFS: open-file-
// description locks, which belong to the open file, not to the process.
#ifndef GVMENU_PLATFORM_POSIX_LOCK_H_
#define GVMENU_PLATFORM_POSIX_LOCK_H_

#include <chrono>

#include "platform/sys_error.h"

namespace gv {

// Locks the whole file open as `fd` against every other open file. Without
// `wait` a lock held elsewhere is kErrBusy at once; with it the call waits
// up to `bound` (then kErrBusy) and ends early on Ctrl-C (kErrInterrupted).
SysError LockWholeFile(int fd, bool wait, std::chrono::milliseconds bound);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_LOCK_H_
