// The GLENTAVOR directory as the block names it: ACAD reads it inside menu
// macros and AutoLISP strings, where some characters do not stand for
// themselves, so a directory that cannot work there is refused before
// anything is read or written.
#ifndef GVMENU_DRIVER_GLENTAVOR_DIRECTORY_H_
#define GVMENU_DRIVER_GLENTAVOR_DIRECTORY_H_

#include <string>

namespace gv {

// Why the directory typed as `typed` cannot be written into the block, and
// what to give instead; "" when it can.
std::string PrefixRefusal(const std::string& typed);

// The directory as the block is to name it: as typed, but for the
// separators at its end, since the block puts one behind it, and with
// every backslash a forward slash. Only for a directory that PrefixRefusal
// let pass.
std::string PrefixAsWritten(const std::string& typed);

}  // namespace gv

#endif  // GVMENU_DRIVER_GLENTAVOR_DIRECTORY_H_
