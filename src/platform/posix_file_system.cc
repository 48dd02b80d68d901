#include "platform/posix_file_system.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_directory.h"
#include "platform/system.h"

namespace gv {

std::uint32_t PosixFileSystem::CurrentUser() const { return ::geteuid(); }

bool PosixFileSystem::IsSuperUser() const { return ::geteuid() == 0; }

bool PosixFileSystem::UserInGroup(std::uint32_t user, std::uint32_t group) const {
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  if (found->pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  for (int tries = 0; tries < 8; ++tries) {
    int n = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) >= 0) {
      groups.resize(static_cast<std::size_t>(n));
      for (gid_t g : groups) {
        if (g == group) return true;
      }
      return false;
    }
    groups.resize(static_cast<std::size_t>(n) > groups.size() ? static_cast<std::size_t>(n)
                                                               : groups.size() * 2);
  }
  return false;
}

std::string PosixFileSystem::CurrentDirectory() const {
  // No bound on the name's length: as long as the kernel will give.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::string name(size, '\0');
    if (::getcwd(name.data(), name.size()) != nullptr) return name.c_str();
    if (errno != ERANGE) break;
  }
  return "";
}

SysError PosixFileSystem::OpenCurrentDirectory(std::unique_ptr<Directory>* dir) {
  return OpenPosixDirectory(".", dir);
}

SysError PosixFileSystem::OpenRootDirectory(std::unique_ptr<Directory>* dir) {
  return OpenPosixDirectory("/", dir);
}

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace gv
