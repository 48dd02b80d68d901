// The locks of a POSIX system: a lock file beside the file it guards, held
// with a lock of the open file, which the system lets go of when the run
// ends in any way.
#ifndef GVMENU_PLATFORM_POSIX_LOCK_H_
#define GVMENU_PLATFORM_POSIX_LOCK_H_

#include <chrono>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// What the tries at the locks of one directory learnt of it, for the next.
struct PosixLockPlace {
  int make = 0;            // the first way of making a lock file it takes
  bool mayReplace = true;  // false once it refused to let a leftover go
  bool foundOne = false;   // the last try met a lock file there
  LockTimes times;
  int reaches = -1;       // whether this run's lock reaches all there; -1: not asked yet
  ClaimWatch watch;       // the lock file there judged by its content
  bool watching = false;  // the last try judged it so
  std::chrono::steady_clock::time_point watchStarted;  // the first look that did
  std::chrono::steady_clock::time_point nextLook;      // of a file judged so
};

// Takes the lock whose lock file is `name` in the directory `dir`, without
// waiting: kErrBusy when another run holds it. The lock keeps `held`, a
// descriptor of the same directory, and closes it when it goes; it is not
// closed on a failure. A new lock file is made whole (its owner, mode,
// access list, this run's record and its lock) before it gets its name; one
// that is there already is locked and used. A leftover that this run may
// not open, or that only readers hold, is replaced where this run may
// replace it and can tell that no run holds it. A failure leaves no file of
// this run's behind.
//
// A lock file whose record says its maker's lock does not reach, or that
// this run's own lock does not reach, is held until it is judged stale
// (lock_claim.h), and is then taken over only by renaming it to a name of
// this run's own and finding there exactly what was judged. The lock's
// holder keeps its heartbeat going until it lets go.
SysError TakePosixLock(int dir, int held, const std::string& name, PosixLockPlace* place,
                       std::unique_ptr<Lock>* lock);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_LOCK_H_
