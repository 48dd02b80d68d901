// What the system's table of mounts says of the file system a descriptor
// lies on: read from /proc, so that telling a client in user space from a
// local disk costs a file server no request.
#ifndef GVMENU_PLATFORM_POSIX_MOUNT_H_
#define GVMENU_PLATFORM_POSIX_MOUNT_H_

#include <string>

namespace gv {

struct MountInfo {
  std::string type;     // "ext4", "nfs4", "cifs", "fuse.sshfs", ...; "" where unknown
  std::string options;  // the mount's and the super block's, each between commas
};

// The mount that `fd` lies on, from /proc/self/fdinfo and mountinfo; an
// empty type where /proc cannot tell.
MountInfo MountOf(int fd);

// Whether that is a client in user space (FUSE: sshfs, smbnetfs, GNOME's
// mounts), asked of the system where /proc cannot tell.
bool InUserSpace(int fd);

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_MOUNT_H_
