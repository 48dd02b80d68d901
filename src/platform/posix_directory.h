// A directory held by its descriptor: every name is looked up inside the
// directory the run opened, with the calls relative to it, and a symbolic
// link among those names is never followed.
#ifndef GVMENU_PLATFORM_POSIX_DIRECTORY_H_
#define GVMENU_PLATFORM_POSIX_DIRECTORY_H_

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// Opens `path` as a held directory.
// Its locks, and those of the directories walked from it, keep and judge
// their claims by `times`.
SysError OpenPosixDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                            const LockTimes& times = {});

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_DIRECTORY_H_
