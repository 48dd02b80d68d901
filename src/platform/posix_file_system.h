// The file system of a POSIX system.
#ifndef GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <chrono>

#include "platform/file_system.h"

namespace gv {

// How long a run waits for a file that another run holds.
constexpr std::chrono::milliseconds kLockWait{30000};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::chrono::milliseconds lockWait = kLockWait) : lockWait_(lockWait) {}
  std::uint32_t CurrentUser() const override;
  std::string CurrentDirectory() const override;
  ProbeResult ProbeWritable(const std::string& path) override;
  SysError Stat(const std::string& path, bool followLinks, FileInfo* info) override;
  SysError ResolveLinks(const std::string& path, std::string* target) override;
  SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  SysError OpenUpdate(const std::string& path, std::unique_ptr<File>* file) override;
  SysError OpenOrCreate(const std::string& path, std::uint32_t mode, std::unique_ptr<File>* file,
                        bool* created) override;
  SysError CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  SysError Link(const std::string& from, const std::string& to) override;
  SysError Rename(const std::string& from, const std::string& to) override;
  SysError Remove(const std::string& path) override;
  SysError SyncDirectory(const std::string& directory) override;

 private:
  std::chrono::milliseconds lockWait_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_FILE_SYSTEM_H_
