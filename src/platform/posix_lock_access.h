// Who may open a lock file on a POSIX system: for reading and writing,
// exactly the accounts that may write its directory (its owner, its group
// where that may write it, others where they may, the users and groups its
// access list lets write it); nobody else, not even for reading, so that
// nobody who may only read the directory can hold a lock on it that keeps
// every run out.
#ifndef GVMENU_PLATFORM_POSIX_LOCK_ACCESS_H_
#define GVMENU_PLATFORM_POSIX_LOCK_ACCESS_H_

#include <sys/stat.h>

#include <string>

#include "platform/sys_error.h"

namespace gv {

// Gives the new lock file `fd` in the directory `dir` its owner (the
// directory's where root makes it), group, mode and access list, before
// it has a name; `*madeAs` is what it was made as, `*lockedOut` why some
// who may write the directory cannot open it ("" where all can).
SysError GiveLockFileAccess(int dir, int fd, struct stat* madeAs, std::string* lockedOut);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_LOCK_ACCESS_H_
