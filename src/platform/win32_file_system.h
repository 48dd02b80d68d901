// The file system of Windows: names are wide, case does not matter, and
// another program may hold a file for a moment.
#ifndef GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_

#include <chrono>

#include "platform/file_system.h"

namespace gv {

// How long a run waits for the turns that other runs hold, in all.
constexpr std::chrono::milliseconds kTurnWait{30000};

// A name is walked by Windows itself, as its own opens walk it: its links
// resolved to the file they end at, whose directory is then held. What
// Windows made of the name on the way is checked again inside the menu's
// turn (Reconfirm).
class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(std::chrono::milliseconds turnWait = kTurnWait) : turnWait_(turnWait) {}
  bool NamesIgnoreCase() const override { return true; }
  bool RenameNeedsTargetClosed() const override { return true; }
  // The work file is made shared for deletion only, the menu for reading.
  bool HeldFilesAreShared() const override { return false; }
  std::uint32_t CurrentUser() const override;
  std::string OwnerName(std::uint32_t owner) const override;
  std::string CurrentDirectory() const override;
  SysError OpenCurrentDirectory(std::unique_ptr<Directory>* dir) override;
  SysError Walk(const std::string& path, WalkedName* out) override;
  SysError Reconfirm(const std::string& path, const WalkedName& walked) override;
  std::chrono::milliseconds TurnWait() const override { return turnWait_; }

 private:
  std::chrono::milliseconds turnWait_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
