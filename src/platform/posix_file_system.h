// The file system of a POSIX system.
#ifndef GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <chrono>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// How long a run waits for the locks that other runs hold, in all.
constexpr std::chrono::milliseconds kLockWait{30000};

class PosixFileSystem : public FileSystem {
 public:
  // `times`: how the locks keep and judge their claims (lock_claim.h);
  // tests give shorter ones.
  explicit PosixFileSystem(std::chrono::milliseconds lockWait = kLockWait, LockTimes times = {})
      : lockWait_(lockWait), times_(std::move(times)) {}
  std::uint32_t CurrentUser() const override;
  bool IsSuperUser() const override;
  // The account's name, such as "root"; "user N" where it has none.
  std::string OwnerName(std::uint32_t owner) const override;
  std::string CurrentDirectory() const override;
  SysError OpenCurrentDirectory(std::unique_ptr<Directory>* dir) override;
  SysError OpenRootDirectory(std::unique_ptr<Directory>* dir) override;
  std::chrono::milliseconds LockWait() const override { return lockWait_; }

 private:
  std::chrono::milliseconds lockWait_;
  LockTimes times_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_
