// The access control list and the other extended attributes of a file,
// carried from one open file to another.
#ifndef GVMENU_PLATFORM_POSIX_ATTRIBUTES_H_
#define GVMENU_PLATFORM_POSIX_ATTRIBUTES_H_

#include "platform/file_system.h"

namespace gv {

// Sets on `toFd` every extended attribute of `fromFd` that this process can
// read: the ACL (system.posix_acl_access) as the access rules, the rest
// (user.*, security.*, trusted.*) as others.
AttributeCopy CopyExtendedAttributes(int fromFd, int toFd);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_ATTRIBUTES_H_
