#include "support/private_mounts.h"

#include <string>

namespace gv::test {

std::vector<std::string> InPrivateMounts(const std::string& script,
                                         const std::vector<std::string>& args) {
  // The fifth field of mountinfo is the mount point, the optional fields
  // up to "-" say whom it shares its mounts with.
  const std::string prelude =
      "mount --make-rprivate / 2>/dev/null;"
      "small_fs() {"
      "  mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99;"
      "  if awk -v d=\"$2\" '$5 == d { for (i = 7; $i != \"-\"; i++) if ($i ~ /^shared:/) s = 1 }"
      "      END { exit !s }' /proc/self/mountinfo; then"
      "    umount \"$2\"; exit " +
      std::to_string(kNoPrivateMount) +
      ";"
      "  fi;"
      "};";
  std::vector<std::string> command = {"unshare", "--mount", "--propagation",  "unchanged",
                                      "sh",      "-c",      prelude + script, "sh"};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace gv::test
