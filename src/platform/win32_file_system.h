// The file system of Windows: names are wide, case does not matter, and
// another program may hold a file for a moment.
#ifndef GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_

#include "platform/file_system.h"

namespace gv {

class Win32FileSystem : public FileSystem {
 public:
  bool NamesIgnoreCase() const override { return true; }
  ProbeResult ProbeWritable(const std::string& path) override;
  SysError Stat(const std::string& path, bool followLinks, FileInfo* info) override;
  SysError ResolveLinks(const std::string& path, std::string* target) override;
  SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) override;
  SysError Create(const std::string& path, std::unique_ptr<File>* file) override;
  SysError CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  SysError Link(const std::string& from, const std::string& to) override;
  SysError Rename(const std::string& from, const std::string& to) override;
  SysError Remove(const std::string& path) override;
  SysError SetMode(const std::string& path, std::uint32_t mode) override;
  SysError SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) override;
  SysError SyncDirectory(const std::string& directory) override;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_SYSTEM_H_
