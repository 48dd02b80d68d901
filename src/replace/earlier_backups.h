// Backups that are never lost to a shared name: an earlier backup that
// holds another text than the one about to be kept moves to the next free
// numbered name beside it (acad.GV$.~1~, acad.GV$.~2~, ...), as numbered
// backups of the usual tools are named.
#ifndef GVMENU_REPLACE_EARLIER_BACKUPS_H_
#define GVMENU_REPLACE_EARLIER_BACKUPS_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace gv {

// The numbered name `n` of the backup `backup`, cut where a directory entry
// could not hold it whole.
std::string NumberedName(const std::string& backup, unsigned n);

// The numbered backups of `backup` in `dir`, the newest (highest number)
// first.
SysError NumberedBackups(Directory& dir, const std::string& backup,
                         std::vector<std::string>* names);

// The name the next numbered backup of `backup` in `dir` gets: one past the
// highest there is.
SysError NextNumberedName(Directory& dir, const std::string& backup, std::string* name);

// Whether the open files hold the same bytes; both are read from their
// beginnings.
SysError SameBytes(File& a, File& b, bool* same);

}  // namespace gv

#endif  // GVMENU_REPLACE_EARLIER_BACKUPS_H_
