// The lines of --check's answer to scripts.
#ifndef GVMENU_DRIVER_CHECK_LINES_H_
#define GVMENU_DRIVER_CHECK_LINES_H_

#include <string>
#include <vector>

#include "menu/block_state.h"
#include "platform/sys_error.h"

namespace gv {

// The one line --check prints: a word for scripts, then what the menu holds
// and what a run with `prefix` would do.
std::string CheckLine(const std::string& menuName, const std::string& prefix, const MenuScan& scan);
// The line of a check where a run could not update the menu, and so would
// fail as `why` says: the menu could not even be looked into, ...
std::string UnwritableLine(const std::string& menuName, const SysError& why);
// ... or it could, and a run would change it but cannot open it for update,
// or (`inDirectory`) cannot make and rename files beside it.
std::string UnwritableLine(const std::string& menuName, const std::string& prefix,
                           const MenuScan& scan, const SysError& why, bool inDirectory);

}  // namespace gv

#endif  // GVMENU_DRIVER_CHECK_LINES_H_
