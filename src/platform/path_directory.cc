/*
 * Entry calls become file system calls on a name built from path_, and the file system's error is
 * handed back unchanged.
 */
#include "platform/path_directory.h"

#include "platform/path.h"

namespace gv {

// For path_ "d", entry "a" becomes "d/a"; for "." it stays plain "a".
std::string PathDirectory::At(const std::string& name) const { return JoinPath(path_, name); }

SysError PathDirectory::Stat(const std::string& name, FileInfo* info) {
  return fs_.Stat(At(name), false, info);
}

SysError PathDirectory::CreateNew(const std::string& name, std::uint32_t mode,
                                  std::unique_ptr<File>* file) {
  return fs_.CreateNew(At(name), mode, file);
}

SysError PathDirectory::Link(const std::string& from, const std::string& to) {
  return fs_.Link(At(from), At(to));
}

SysError PathDirectory::LinkFile(File& file, const std::string& name) {
  return fs_.LinkFile(file, At(name));
}

SysError PathDirectory::Rename(const std::string& from, Directory& to, const std::string& toName) {
  // Only the target's Path() is used, so `to` need not be a PathDirectory.
  return fs_.Rename(At(from), JoinPath(to.Path(), toName));
}

SysError PathDirectory::Remove(const std::string& name) { return fs_.Remove(At(name)); }

SysError PathDirectory::Sync() { return fs_.SyncDirectory(path_); }

SysError PathDirectory::TryTurn(const std::string& name, std::unique_ptr<Turn>* turn) {
  return fs_.TryTurn(At(name), turn);
}

// The result keeps a reference to this file system, which must outlive it. When Stat fails, `*dir`
// is left untouched.
SysError FileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir) {
  FileInfo info;
  SysError e = Stat(path, true, &info);
  if (e.Failed()) return e;
  *dir = std::make_unique<PathDirectory>(*this, path);
  return SysError::None();
}

}  // namespace gv
