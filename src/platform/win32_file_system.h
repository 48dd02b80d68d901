// The file system of Windows: names are wide, case does not matter, and
// another program may hold a file for a moment.
#ifndef GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_

#include <chrono>

#include "platform/file_system.h"
#include "platform/lock_claim.h"

namespace gv {

// How long a run waits for the locks that other runs hold, in all.
constexpr std::chrono::milliseconds kLockWait{30000};

// A name is walked by Windows itself, as its own opens walk it: its links
// resolved to the file they end at, whose directory is then held. What
// Windows made of the name on the way is checked again inside the menu's
// lock (Reconfirm).
class Win32FileSystem : public FileSystem {
 public:
  // `times`: how the locks keep and judge their claims (lock_claim.h);
  // tests give shorter ones.
  explicit Win32FileSystem(std::chrono::milliseconds lockWait = kLockWait, LockTimes times = {})
      : lockWait_(lockWait), times_(std::move(times)) {}
  bool NamesIgnoreCase() const override { return true; }
  bool RenameNeedsTargetClosed() const override { return true; }
  // The work file is made shared for deletion only, the menu for reading.
  bool HeldFilesAreShared() const override { return false; }
  std::uint32_t CurrentUser() const override;
  std::string OwnerName(std::uint32_t owner) const override;
  std::string SuperUserName() const override { return "an administrator"; }
  std::string CurrentDirectory() const override;
  SysError OpenCurrentDirectory(std::unique_ptr<Directory>* dir) override;
  SysError Walk(const std::string& path, WalkedName* out) override;
  SysError Reconfirm(const std::string& path, const WalkedName& walked) override;
  std::chrono::milliseconds LockWait() const override { return lockWait_; }

 private:
  std::chrono::milliseconds lockWait_;
  LockTimes times_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
