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
// beside the file the links led to, where the backup is made. `entry` is
// the backup's name there, where it is not BackupEntry's.
std::string BackupShown(const FileSystem& fs, const WalkedName& menu, const std::string& shown,
                        const std::string& entry = "");

// Where names tell case apart and nothing in `dir` is named `entry`: the
// one name there that differs from it only in the case of its letters
// a-z (ACAD.GV$ for acad.GV$, as a run where names ignore case kept the
// backup of acad.mnu on a shared folder), so that a menu keeps one backup
// whichever system runs on it; "" where there is none, or more than one.
std::string BackupInAnotherCase(Directory& dir, const std::string& entry);

}  // namespace gv

#endif  // GVMENU_DRIVER_BACKUP_NAME_H_
