/*
 * Finds a descriptor's mount in two steps: its fdinfo gives a mount ID, and the mountinfo line
 * with that ID gives type and options. The FUSE test goes by that type and calls fstatfs only
 * where it came back empty.
 */
#include "platform/posix_mount.h"

#include <sys/statfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace gv {

MountInfo MountOf(int fd) {
  const std::string mount = [fd] {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("mnt_id:", 0) == 0) {
        std::istringstream value(line.substr(7));
        std::string id;
        value >> id;
        return id;
      }
    }
    return std::string();
  }();
  if (mount.empty()) return {};
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::string id;
    if (!(words >> id) || id != mount) continue;
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    MountInfo found;
    // The ID is already read off, so fields[0] is PARENT and fields[4] OPTIONS.
    std::string options = fields.size() > 4 ? fields[4] : "";
    // The number of tags varies, so TYPE and SUPER are counted from the dash.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash != fields.end() && fields.end() - dash > 1) found.type = dash[1];
    if (dash != fields.end() && fields.end() - dash > 3) options += "," + dash[3];
    // With commas at both ends, a search for ",ro," matches only a whole option, even the first or
    // last.
    found.options = "," + options + ",";
    return found;
  }
  return {};
}

bool InUserSpace(int fd) {
  const MountInfo mount = MountOf(fd);
  if (!mount.type.empty()) return mount.type.rfind("fuse", 0) == 0;
  constexpr long kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC
  struct statfs fs = {};
  // A failed fstatfs answers false, as for a local disk.
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == kFuseMagic;
}

}  // namespace gv
