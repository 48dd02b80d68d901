#include "platform/posix_file_system.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix_directory.h"
#include "platform/system.h"

namespace gv {

std::uint32_t PosixFileSystem::CurrentUser() const { return ::geteuid(); }

bool PosixFileSystem::IsSuperUser() const { return ::geteuid() == 0; }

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
