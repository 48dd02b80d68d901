// The narrow seam between the program and the file system. Everything the
// program does to files goes through here, so tests can put a fake in its
// place and plan any failure as data.
#ifndef GVMENU_PLATFORM_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys_error.h"

namespace gv {

struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool regular = false;
  bool symlink = false;  // only when asked not to follow links
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes; `*got` is 0 only at the end of the file.
  virtual SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) = 0;
  // Writes all of `data` or fails; a short write is a full disk.
  virtual SysError Write(const unsigned char* data, std::size_t size) = 0;
  virtual SysError Seek(std::uint64_t offset) = 0;
  // Forces written data to the device.
  virtual SysError Sync() = 0;
  virtual SysError Close() = 0;
};

// The result of the existence test: whether the file may be opened for
// update, and whether the failure came from closing it again.
struct ProbeResult {
  SysError error;
  bool atClose = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whether names differ only in case name the same file, as on DOS. Then
  // the menu is worked on under its upper-cased name, as the reports show it.
  virtual bool NamesIgnoreCase() const { return false; }

  // Opens `path` for reading and writing and closes it again. A file whose
  // permission bits grant nobody write access fails as read-only, even for a
  // user who could write it anyway; so does anything but a regular file.
  virtual ProbeResult ProbeWritable(const std::string& path) = 0;

  virtual SysError Stat(const std::string& path, bool followLinks, FileInfo* info) = 0;
  // The file a chain of symbolic links ends at; `path` itself when it is none.
  virtual SysError ResolveLinks(const std::string& path, std::string* target) = 0;

  virtual SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Creates or empties `path`, following a symbolic link.
  virtual SysError Create(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Creates `path`, which must not exist yet, with the given permission bits.
  virtual SysError CreateNew(const std::string& path, std::uint32_t mode,
                             std::unique_ptr<File>* file) = 0;

  virtual SysError Link(const std::string& from, const std::string& to) = 0;
  // Atomically replaces `to` by `from`.
  virtual SysError Rename(const std::string& from, const std::string& to) = 0;
  virtual SysError Remove(const std::string& path) = 0;
  virtual SysError SetMode(const std::string& path, std::uint32_t mode) = 0;
  virtual SysError SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) = 0;
  // Makes the names in `directory` durable.
  virtual SysError SyncDirectory(const std::string& directory) = 0;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_FILE_SYSTEM_H_
