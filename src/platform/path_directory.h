// A directory held by its name: each call names `directory/name` again.
// Enough for a file system that nobody else changes, such as the tests'
// own, and the building block of a system without calls relative to a
// directory.
#ifndef GVMENU_PLATFORM_PATH_DIRECTORY_H_
#define GVMENU_PLATFORM_PATH_DIRECTORY_H_

#include <string>

#include "platform/file_system.h"

namespace gv {

class PathDirectory : public Directory {
 public:
  PathDirectory(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }
  SysError Stat(const std::string& name, FileInfo* info) override;
  SysError CreateNew(const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  SysError Link(const std::string& from, const std::string& to) override;
  SysError LinkFile(File& file, const std::string& name) override;
  SysError Rename(const std::string& from, Directory& to, const std::string& toName) override;
  SysError Remove(const std::string& name) override;
  SysError Sync() override;
  SysError TryTurn(const std::string& name, std::unique_ptr<Turn>* turn) override;

 private:
  std::string At(const std::string& name) const;

  FileSystem& fs_;
  std::string path_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_PATH_DIRECTORY_H_
