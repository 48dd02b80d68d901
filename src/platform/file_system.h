// The narrow seam between the program and the file system. Everything the
// program does to files goes through here, so tests can put a fake in its
// place and plan any failure as data.
#ifndef GVMENU_PLATFORM_FILE_SYSTEM_H_
#define GVMENU_PLATFORM_FILE_SYSTEM_H_

#include <chrono>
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
  virtual SysError SetMode(std::uint32_t /*mode*/) { return Unsupported(); }
  virtual SysError SetOwner(std::uint32_t /*owner*/, std::uint32_t /*group*/) {
    return Unsupported();
  }
  // Gives this file exactly the access rules and other attributes of `from`:
  // what it has that `from` has not (entries inherited from its directory, a
  // leftover of another file) is taken away.
  virtual AttributeCopy CopyAttributesFrom(File& /*from*/) { return {}; }

 protected:
  static SysError Unsupported() { return SysError::Of(kErrInvalid, CauseOf(kErrInvalid)); }
};

// A turn this run holds against every other run that asks for the same one,
// on this machine or another that shares the directory. Destroying it gives
// the turn up; its lock file goes with it.
class Turn {
 public:
  virtual ~Turn() = default;
};

// A directory the run holds on to, whatever its name names meanwhile. The
// names it takes are names of entries right inside it, and a symbolic link
// among them is never followed: a check of a name and its use cannot be
// told apart by somebody who renames things in between.
class Directory {
 public:
  virtual ~Directory() = default;
  // The directory's name, for messages.
  virtual const std::string& Path() const = 0;
  // What `name` is here; a symbolic link is described, not followed.
  virtual SysError Stat(const std::string& name, FileInfo* info) = 0;
  // Creates `name`, which must not exist (a symbolic link there counts as
  // existing), with the permission bits `mode` (less the umask).
  virtual SysError CreateNew(const std::string& name, std::uint32_t mode,
                             std::unique_ptr<File>* file) = 0;
  // A second name `to` here for the entry `from` here; a symbolic link is
  // linked as itself, not followed.
  virtual SysError Link(const std::string& from, const std::string& to) = 0;
  // A new name here for the open `file` itself, whatever its old name names
  // by now. kErrInvalid where the system has no such call.
  virtual SysError LinkFile(File& file, const std::string& name) = 0;
  // Renames `from` here to `toName` in `to`, replacing what is there.
  virtual SysError Rename(const std::string& from, Directory& to, const std::string& toName) = 0;
  // Swaps the files `from` here and `toName` in `to` in one step, so that
  // neither is ever lost, whoever renames things meanwhile. kErrInvalid
  // where the system or the file system cannot.
  virtual SysError Exchange(const std::string& /*from*/, Directory& /*to*/,
                            const std::string& /*toName*/) {
    return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
  }
  virtual SysError Remove(const std::string& name) = 0;
  // Makes the names in this directory durable.
  virtual SysError Sync() = 0;
  // Takes the turn whose lock file is `name` here, without waiting:
  // kErrBusy when another run holds it.
  virtual SysError TryTurn(const std::string& name, std::unique_ptr<Turn>* turn) = 0;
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

  // Whether names that differ only in case name the same file, as on DOS.
  virtual bool NamesIgnoreCase() const { return false; }
  // Whether a file that is open here must be closed before another file is
  // renamed onto its name (Windows refuses that rename).
  virtual bool RenameNeedsTargetClosed() const { return false; }
  // The user the files this run creates belong to.
  virtual std::uint32_t CurrentUser() const { return 0; }
  // Whether this run may remove and give away anybody's files (root).
  virtual bool IsSuperUser() const { return false; }
  // How a report names the owner of a file.
  virtual std::string OwnerName(std::uint32_t owner) const {
    return "user " + std::to_string(owner);
  }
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

  // Opens `path` for reading, following symbolic links, without waiting
  // for a FIFO or a device.
  virtual SysError OpenRead(const std::string& path, std::unique_ptr<File>* file) = 0;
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

  // Holds the directory `path`. The default holds it by name, through the
  // calls above: enough where nobody renames things meanwhile.
  virtual SysError OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir);
  // A second name `to` for the open `file`; kErrInvalid where it cannot.
  virtual SysError LinkFile(File& /*file*/, const std::string& /*to*/) {
    return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
  }
  // The turn whose lock file is `path`, without waiting.
  virtual SysError TryTurn(const std::string& path, std::unique_ptr<Turn>* turn) = 0;
  // How long a run waits for a turn that another run holds.
  virtual std::chrono::milliseconds TurnWait() const { return std::chrono::milliseconds{30000}; }
};

// Whether `path`, its links followed, leads to the file `info` describes.
inline bool NameLeadsTo(FileSystem& fs, const std::string& path, const FileInfo& info) {
  FileInfo now;
  return !fs.Stat(path, true, &now).Failed() && SameFile(now, info);
}

}  // namespace gv

#endif  // GVMENU_PLATFORM_FILE_SYSTEM_H_
