#ifndef GVMENU_DRIVER_BACKUP_NAME_H_
#define GVMENU_DRIVER_BACKUP_NAME_H_

#include <string>

#include "platform/file_system.h"

namespace gv {

// The menu name with the last three characters of its file name replaced by
// "GV$": ACAD.MNU gives ACAD.GV$, MYMENU gives MYMGV$. A file name of three
// characters or fewer gives "GV$" in the menu's directory.
std::string BackupName(const std::string& menuName);

// The backup's name in the walked menu's directory: after the menu's own
// name there (the file the links led to; on Windows the long name as the
// folder keeps it), so that every spelling of one menu finds one backup.
std::string BackupEntry(const WalkedName& menu);

// How the reports name the backup of the walked menu, whose name the
// reports show as `shown`: beside it, where no link led elsewhere; else
// beside the file the links led to, where the backup is made.
std::string BackupShown(const FileSystem& fs, const WalkedName& menu, const std::string& shown);

}  // namespace gv

#endif  // GVMENU_DRIVER_BACKUP_NAME_H_
