// New names beside the menu for the bytes of an open file: a second link of
// that very file where the system allows it, else a synced copy, and the
// protection of the menu for either.
#ifndef GVMENU_REPLACE_COPIES_H_
#define GVMENU_REPLACE_COPIES_H_

#include <vector>

#include "platform/file_system.h"
#include "replace/replace_menu.h"

namespace gv {

// How often a temporary name is tried with another counter before the
// step gives up.
constexpr int kTempNameTries = 100;

// The temporary name `n` beside `beside`, tagged `tag`.
Entry TempName(const Entry& beside, const char* tag, int n);

// Gives `to` the owner, group, access rules, other attributes and mode of
// the open menu, as far as the run may; a lost owner or attribute is a
// warning, lost access rules are the failure.
SysError GiveProtection(File& to, const OpenFiles& files, std::vector<ReplaceWarning>* warnings);

// Copies `from`, from its start to its end, onto the end of `to`, in
// blocks as big as a file server takes in one request.
SysError CopyContents(File& from, File& to);

// Removes `entry`, a name of the run's own, or warns that it is left
// behind. Only while the run still holds its locks (else the name is left
// where it stands, for the report to name), and where the entry says which
// file the run made there, only while the name still leads to that file.
void RemoveOrWarn(const Entry& entry, const OpenFiles& files,
                  std::vector<ReplaceWarning>* warnings);

// A second name `at` for the open `file` (or, without one, for the entry
// `from` beside it), which must be the file `source`. Where the new name
// leads to a file of its own (its own inode number, or one link), links do
// not work here: the name goes again, the run copies from then on and says
// so once, and the answer is kErrInvalid, as where links are refused.
SysError LinkChecked(const Entry& at, File* file, const std::string& from, const FileInfo& source,
                     const OpenFiles& files, std::vector<ReplaceWarning>* warnings);

enum class Clone { kLinkOrCopy, kCopy };

// A new temporary name beside `beside`, `*made`, for the bytes of the open
// `from`: a link of that very file (`*linked`, where asked) or a complete
// synced copy protected like the menu. Nothing is left under a name on
// failure, unless a warning names it. Where `sweep` is given (no temporary
// name of this run's is there, which a sweep would take for a leftover),
// the first name found taken is cleared with it and tried again.
SysError CloneBeside(File& from, const Entry& beside, const char* tag, Clone how,
                     const OpenFiles& files, Entry* made, std::vector<ReplaceWarning>* warnings,
                     bool* linked = nullptr, LeftoverSweep* sweep = nullptr);

}  // namespace gv

#endif  // GVMENU_REPLACE_COPIES_H_
