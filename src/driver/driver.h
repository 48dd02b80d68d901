// The run from the command line to the outcome report.
#ifndef GVMENU_DRIVER_DRIVER_H_
#define GVMENU_DRIVER_DRIVER_H_

#include <string>
#include <vector>

#include "driver/hold_files.h"  // kWorkFileName
#include "driver/step.h"        // the exit statuses
#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

// Runs the menu modifier on the arguments behind the program name and
// answers the exit status. Everything the user sees goes to `console`.
// `inexact`: the index of the first argument that the system could not
// give in UTF-8 exactly (ProgramArgs), or -1.
int RunMenuModifier(const std::vector<std::string>& args, FileSystem& fs, Console& console,
                    int inexact = -1);

}  // namespace gv

#endif  // GVMENU_DRIVER_DRIVER_H_
