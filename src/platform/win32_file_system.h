// The file system of Windows: names are wide, case does not matter, and
// another program may hold a file for a moment.
#ifndef GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_

#include <chrono>

#include "platform/file_system.h"

namespace gv {

// How long a run waits for a turn that another run holds.
constexpr std::chrono::milliseconds kTurnWait{30000};

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(std::chrono::milliseconds turnWait = kTurnWait) : turnWait_(turnWait) {}
  bool NamesIgnoreCase() const override { return true; }
  bool RenameNeedsTargetClosed() const override { return true; }
  std::uint32_t CurrentUser() const override;
  std::string OwnerName(std::uint32_t owner) const override;
  std::string CurrentDirectory() const override;
  ProbeResult ProbeWritable(const std::string& path) override;
  SysError Stat(const std::string& path, bool followLinks, FileInfo* info) override;
  SysError ResolveLinks(const std::string& path, std::string* target) override;
  SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  SysError CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  SysError Link(const std::string& from, const std::string& to) override;
  SysError Rename(const std::string& from, const std::string& to) override;
  SysError Remove(const std::string& path) override;
  SysError SyncDirectory(const std::string& directory) override;
  SysError OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir) override;
  SysError LinkFile(File& file, const std::string& to) override;
  SysError TryTurn(const std::string& path, std::unique_ptr<Turn>* turn) override;
  std::chrono::milliseconds TurnWait() const override { return turnWait_; }

 private:
  std::chrono::milliseconds turnWait_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
