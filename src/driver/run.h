// A run that changes the menu: an install, or a removal (--remove). From
// the menu's name to the report, in one straight sequence of steps, each of
// which may stop it.
#ifndef GVMENU_DRIVER_RUN_H_
#define GVMENU_DRIVER_RUN_H_

#include "driver/hold_files.h"
#include "driver/request.h"
#include "driver/step.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

// The stop the run ends with, its report; a failure of the system before
// the new text is whole is a FatalIoError, and `hold` then says what the
// run made, for the caller to drop. `console` says the waits, and tells of
// a Ctrl-C.
Stop RewriteAndReplace(FileSystem& fs, Console& console, const Request& request, RunHold* hold);

}  // namespace gv

#endif  // GVMENU_DRIVER_RUN_H_
