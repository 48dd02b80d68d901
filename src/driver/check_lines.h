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
// ... or it could, and a run would change it but cannot do `what` ("open
// acad.mnu for update", "make the work file ... in ...", "take the lock
// file ... in ...") before it writes anything.
std::string UnwritableLine(const std::string& menuName, const std::string& prefix,
                           const MenuScan& scan, const std::string& what, const SysError& why);

}  // namespace gv

#endif  // GVMENU_DRIVER_CHECK_LINES_H_
