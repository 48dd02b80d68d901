#ifndef GVMENU_DRIVER_BACKUP_NAME_H_
#define GVMENU_DRIVER_BACKUP_NAME_H_

#include <string>

namespace gv {

// The menu name with the last three characters of its file name replaced by
// "GV$": ACAD.MNU gives ACAD.GV$, MYMENU gives MYMGV$. A file name of three
// characters or fewer gives "GV$" in the menu's directory.
std::string BackupName(const std::string& menuName);

}  // namespace gv

#endif  // GVMENU_DRIVER_BACKUP_NAME_H_
