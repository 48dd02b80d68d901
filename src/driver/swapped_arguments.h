// The menu's name and the GLENTAVOR directory given the wrong way round.
#ifndef GVMENU_DRIVER_SWAPPED_ARGUMENTS_H_
#define GVMENU_DRIVER_SWAPPED_ARGUMENTS_H_

#include "driver/request.h"
#include "driver/step.h"
#include "platform/file_system.h"

namespace gv {

// `stop` with one more line where the menu is not there (status 2 or 3)
// but the GLENTAVOR directory typed names a regular file: the arguments
// may be swapped. Only a run that has failed so looks the name up.
Stop WithSwappedHint(FileSystem& fs, const Request& request, Stop stop);

}  // namespace gv

#endif  // GVMENU_DRIVER_SWAPPED_ARGUMENTS_H_
