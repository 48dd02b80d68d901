// gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY: what a run would do, in one
// line for scripts, and the status the run would end with. It takes no lock
// and writes nothing.
#ifndef GVMENU_DRIVER_CHECK_H_
#define GVMENU_DRIVER_CHECK_H_

#include "driver/hold_files.h"
#include "driver/request.h"
#include "driver/step.h"
#include "menu/fatal_io_error.h"
#include "platform/file_system.h"

namespace gv {

// The check's answer; a failure of the system is a FatalIoError, which
// CheckFailed answers.
Stop CheckMenu(FileSystem& fs, const Request& request, RunHold* hold);

// What a check says of a fatal I/O error: a menu it could not open is
// answered as a run would fail on it.
Stop CheckFailed(const FatalIoError& e, const Request& request);

}  // namespace gv

#endif  // GVMENU_DRIVER_CHECK_H_
