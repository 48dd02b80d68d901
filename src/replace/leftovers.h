// What runs cut short left beside the menu: the temporary names the
// replacement gives the new backup and the new text (acad.GV$.gvnew,
// acad.mnu.gvnew, with a number where one was taken). A run killed after the
// swap leaves the old menu under the new text's name, a second name of the
// backup, which would stop a later removal from putting the backup back.
#ifndef GVMENU_REPLACE_LEFTOVERS_H_
#define GVMENU_REPLACE_LEFTOVERS_H_

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "replace/held_locks.h"

namespace gv {

// Whether `name` is one of the temporary names of `entry`: the entry's name,
// cut as TempName cuts it, then ".gvnew" and a number without leading zeros
// or none.
bool IsTempNameOf(const std::string& entry, const std::string& name);

struct Leftover {
  std::string name;  // in the menu's directory
  SysError error;    // none where it was removed
};

// Removes the temporary names of the menu's entry `menu` (the open menu
// `menuInfo`) and of `backup` in `dir`, which the caller holds the lock of:
// no run of today is making any. It reads the whole directory, which on a
// file server costs many requests: the caller asks only where something
// says a run was cut short there (LeftoverSweep). Only regular files go,
// and only where nothing is lost that the run may not lose: a second name
// of the menu or of the backup (only the name goes), or a file of the
// runner's own (root may remove anybody's, as a leftover work file). The
// rest are kept and answered with why. Each goes only while the run still
// holds `locks`: once it does not, the names may be a live run's, and the
// sweep stops there.
std::vector<Leftover> RemoveLeftovers(FileSystem& fs, Directory& dir, const std::string& menu,
                                      const FileInfo& menuInfo, const std::string& backup,
                                      HeldLocks* locks = nullptr);

// What clears the leftovers beside the menu once a run. A run that finds
// nothing that points to a run cut short (the menu or the backup with a
// second name) leaves the directory unread, and asks only where one of its
// own temporary names is taken: that is where a run cut short left one.
class LeftoverSweep {
 public:
  virtual ~LeftoverSweep() = default;
  // Removes the leftovers (RemoveLeftovers) and says so, where the run has
  // not yet: true where it did just now, so that a name found taken is
  // tried again.
  virtual bool Sweep() = 0;
};

}  // namespace gv

#endif  // GVMENU_REPLACE_LEFTOVERS_H_
