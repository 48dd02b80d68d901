// The locks of a POSIX system: a lock file beside the file it guards, held
// with a lock of the open file, which the system lets go of when the run
// ends in any way.
#ifndef GVMENU_PLATFORM_POSIX_LOCK_H_
#define GVMENU_PLATFORM_POSIX_LOCK_H_

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace gv {

// Takes the lock whose lock file is `name` in the directory `dir`, without
// waiting: kErrBusy when another run holds it. The lock keeps `held`, a
// descriptor of the same directory, and closes it when it goes; it is not
// closed on a failure. A lock file that no run holds, left by a killed run
// of another account, is removed where this run may remove it, and a new
// one made; `*mayReplace` goes false once the directory refused that, so
// that a run that waits does not try again and again.
SysError TakePosixLock(int dir, int held, const std::string& name, bool* mayReplace,
                       std::unique_ptr<Lock>* lock);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_LOCK_H_
