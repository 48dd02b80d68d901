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
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t links = 1;
  bool regular = false;
  bool symlink = false;  // only when asked not to follow links
};

inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What could not be carried from one file to another. The access rules
// decide who may read and write the file, so failing them is a failure;
// any other attribute lost is only worth a warning.
struct AttributeCopy {
  SysError accessRules;
  SysError other;
  std::string otherName;  // the first attribute that could not be set
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes; `*got` is 0 only at the end of the file.
  virtual SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) = 0;
  // Writes all of `data` or fails; a short write is a full disk.
  virtual SysError Write(const unsigned char* data, std::size_t size) = 0;
  virtual SysError Seek(std::uint64_t offset) = 0;
  // Forces written data, and what was set through this file, to the device.
  virtual SysError Sync() = 0;
  virtual SysError Close() = 0;

  // What the open file is, whatever its name names by now.
  virtual SysError Info(FileInfo* /*info*/) { return Unsupported(); }
  // Empties the file and starts writing at its beginning.
  virtual SysError Truncate() { return Unsupported(); }
  // A hint that about `size` bytes are coming: the space may be set aside
  // at once, which spares the file system work later. The file's length
  // stays as it is; a failure changes nothing and is no error.
  virtual void Reserve(std::uint64_t /*size*/) {}
  // Gives back what Reserve set aside beyond the bytes written.
  virtual void ReleaseReserve() {}
  // Takes the whole file for this run alone, against every other run that
  // asks the same, until the File is destroyed. Without `wait`, kErrBusy at once when another run
  // holds it; with it, kErrBusy only after the file system's bound, and kErrInterrupted when Ctrl-C
  // ends the wait.
  virtual SysError Lock(bool /*wait*/) { return Unsupported(); }
  virtual SysError SetMode(std::uint32_t /*mode*/) { return Unsupported(); }
  virtual SysError SetOwner(std::uint32_t /*owner*/, std::uint32_t /*group*/) {
    return Unsupported();
  }
  // Gives this file the access rules and other attributes of `from`.
  virtual AttributeCopy CopyAttributesFrom(File& /*from*/) { return {}; }

 protected:
  static SysError Unsupported() { return SysError::Of(kErrInvalid, CauseOf(kErrInvalid)); }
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
  // Whether a file that is open here must be closed before another file is
  // renamed onto its name (Windows refuses that rename). Its lock then
  // stays until the File is destroyed.
  virtual bool RenameNeedsTargetClosed() const { return false; }
  // The user the files this run creates belong to.
  virtual std::uint32_t CurrentUser() const { return 0; }
  // The current directory, where the work file lies, by its absolute name;
  // "" where that cannot be told (a directory removed meanwhile, say).
  virtual std::string CurrentDirectory() const { return ""; }

  // Opens `path` for reading and writing and closes it again. A file whose
  // permission bits grant nobody write access fails as read-only, even for a
  // user who could write it anyway; so does anything but a regular file.
  virtual ProbeResult ProbeWritable(const std::string& path) = 0;

  virtual SysError Stat(const std::string& path, bool followLinks, FileInfo* info) = 0;
  // The file a chain of symbolic links ends at; `path` itself when it is none.
  virtual SysError ResolveLinks(const std::string& path, std::string* target) = 0;

  virtual SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Opens an existing file for reading and writing, following a symbolic
  // link, without changing a byte of it: the file can then be locked.
  virtual SysError OpenUpdate(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Like OpenUpdate, but creates a missing file with the permission bits
  // `mode` (less the umask); `*created` tells whether it did. Neither
  // waits for a FIFO or a device.
  virtual SysError OpenOrCreate(const std::string& path, std::uint32_t mode,
                                std::unique_ptr<File>* file, bool* created) = 0;
  // Creates `path`, which must not exist yet, with the given permission bits.
  virtual SysError CreateNew(const std::string& path, std::uint32_t mode,
                             std::unique_ptr<File>* file) = 0;

  // A second name for the file `from` names; a symbolic link is not followed.
  virtual SysError Link(const std::string& from, const std::string& to) = 0;
  // Atomically replaces `to` by `from`.
  virtual SysError Rename(const std::string& from, const std::string& to) = 0;
  virtual SysError Remove(const std::string& path) = 0;
  // Makes the names in `directory` durable.
  virtual SysError SyncDirectory(const std::string& directory) = 0;
};

// Whether `path`, its links followed, leads to the file `info` describes.
inline bool NameLeadsTo(FileSystem& fs, const std::string& path, const FileInfo& info) {
  FileInfo now;
  return !fs.Stat(path, true, &now).Failed() && SameFile(now, info);
}

}  // namespace gv

#endif  // GVMENU_PLATFORM_FILE_SYSTEM_H_
