// A mount namespace of a test's own, for the small file systems that make a
// disk full: nobody outside it sees what it mounts, and it goes with the
// test's command.
#ifndef GVMENU_TESTS_SUPPORT_PRIVATE_MOUNTS_H_
#define GVMENU_TESTS_SUPPORT_PRIVATE_MOUNTS_H_

#include <string>
#include <vector>

namespace gv::test {

// The status a command run InPrivateMounts ends with where no mount of its
// own could be kept from the others.
constexpr int kNoPrivateMount = 77;

// Why such a command could not run, for the test's skip.
inline constexpr const char* kNoPrivateMountWhy =
    "needs a mount namespace whose mounts nobody else sees: / is no mount point here (a chroot, "
    "a container) and the mount that holds the tests' files passes new mounts on to others";

// The command that runs the shell script `script`, with `args` as $1...,
// in a mount namespace of its own. There the script mounts a small file
// system with `small_fs SIZE DIRECTORY` (a tmpfs). Where / is a mount
// point, every mount is made private first, as unshare does by default.
// Where it is none (a chroot, some containers), that cannot be done: each
// mount is then looked at as it is made, and one that others see too (a
// peer of a shared mount) is unmounted at once and the script ends with
// kNoPrivateMount.
std::vector<std::string> InPrivateMounts(const std::string& script,
                                         const std::vector<std::string>& args);

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_PRIVATE_MOUNTS_H_
