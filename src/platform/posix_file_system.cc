/*
 * Asks the system for the run's effective user, account names and working directory, and opens the
 * current or root directory as a held one. Both openers pass on the same lock times, so locks
 * under either are judged alike.
 */
#include "platform/posix_file_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_directory.h"
#include "platform/system.h"

namespace gv {

std::uint32_t PosixFileSystem::CurrentUser() const { return ::geteuid(); }

bool PosixFileSystem::IsSuperUser() const { return ::geteuid() == 0; }

std::string PosixFileSystem::OwnerName(std::uint32_t owner) const {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small: it doubles from 1024 bytes to at most 1 MiB, past
    // which the owner counts as nameless.
    if (err == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err == 0 && found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
      return found->pw_name;
    }
    return FileSystem::OwnerName(owner);
  }
}

std::string PosixFileSystem::CurrentDirectory() const {
  // No bound on the name's length: as long as the kernel will give.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::string name(size, '\0');
    // c_str() ends the result at the terminator, dropping the unused NULs behind it.
    if (::getcwd(name.data(), name.size()) != nullptr) return name.c_str();
    if (errno != ERANGE) break;
  }
  // Empty means failure, such as a working directory that was removed.
  return "";
}

SysError PosixFileSystem::OpenCurrentDirectory(std::unique_ptr<Directory>* dir) {
  return OpenPosixDirectory(".", dir, times_);
}

SysError PosixFileSystem::OpenRootDirectory(std::unique_ptr<Directory>* dir) {
  return OpenPosixDirectory("/", dir, times_);
}

// Uses the default lock times and a lock wait of 30 seconds.
std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace gv
