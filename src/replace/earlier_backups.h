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

// Numbers are decimal strings of any length, without leading zeros, so that
// anybody who may write the directory can plant no number that the next one
// cannot follow.

// One more than the decimal number `digits` ("999" gives "1000").
std::string NextDecimal(const std::string& digits);

// The numbered name of the backup `backup` with the number `digits`, the
// backup's name cut where a directory entry could not hold it whole; ""
// where the number alone leaves no room for any of it.
std::string NumberedName(const std::string& backup, const std::string& digits);

// The numbered backups of `backup` in `dir`, the newest (highest number)
// first.
SysError NumberedBackups(Directory& dir, const std::string& backup,
                         std::vector<std::string>* names);

// The name the next numbered backup of `backup` in `dir` gets: one past the
// highest there is. A name that no directory entry could hold is a failure,
// never a shorter name.
SysError NextNumberedName(Directory& dir, const std::string& backup, std::string* name);

// Whether the open files hold the same bytes; both are read from their
// beginnings.
SysError SameBytes(File& a, File& b, bool* same);

}  // namespace gv

#endif  // GVMENU_REPLACE_EARLIER_BACKUPS_H_
