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
#include <vector>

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
  // When its bytes last changed, in the system's own units; what tells a
  // file written in place since it was read (0 where the system says none).
  std::int64_t modified = 0;
  bool regular = false;
  bool symlink = false;  // only when asked not to follow links
  bool directory = false;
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
  // The failing call was one on `from`, whose attributes could not be read:
  // the source is the file to name.
  bool ofSource = false;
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

  // What the open file is, whatever its name names by now: as the system
  // has it since the open, or since this run changed it (on a file server,
  // not asked again).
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
  // Whether this run may write the open file, judged on the file itself and
  // without opening it for writing: anything but a regular file is refused,
  // a file whose permission bits (on Windows, its read-only attribute)
  // grant nobody write access is read-only, even for a user who could
  // write it anyway, and else the system says whether this run could. None
  // where the system cannot tell: the run finds out.
  virtual SysError MayWrite() { return SysError::None(); }
  // Gives this file exactly the access rules and other attributes of `from`:
  // what it has that `from` has not (entries inherited from its directory, a
  // leftover of another file) is taken away.
  virtual AttributeCopy CopyAttributesFrom(File& /*from*/) { return {}; }

 protected:
  static SysError Unsupported() { return SysError::Of(kErrInvalid, CauseOf(kErrInvalid)); }
};

// A lock this run holds against every other run that asks for the same one,
// on this machine or another that shares the directory. Destroying it gives
// the lock up; its lock file goes with it.
class Lock {
 public:
  virtual ~Lock() = default;
  // Why some of those who may write the lock file's directory cannot open
  // the lock file this run made (the file system keeps no access list, a
  // group this run's user is no member of), or "" where all can: their
  // runs wait for it as for another account's.
  virtual std::string LockedOut() const { return ""; }
  // Whether the run still holds it, asked before each step that other runs
  // can see: where only the lock file itself keeps other workstations away
  // (a file-server client that keeps locks on its own machine), a run that
  // stalled past the bound may have been judged gone and overtaken. kErrBusy,
  // with the cause, once it is lost; nothing of the run's may be changed then.
  virtual SysError StillHeld() { return SysError::None(); }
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
  // What the held directory itself is.
  virtual SysError Info(FileInfo* info) = 0;
  // What `name` is here; a symbolic link is described, not followed.
  virtual SysError Stat(const std::string& name, FileInfo* info) = 0;
  // What `name` is here, as Stat says, for telling files apart: which file
  // it is and its kind are exact; its size, names and mode may be as old as
  // what the system keeps of it. On a file server the look-up of the name
  // is the only round trip.
  virtual SysError Identify(const std::string& name, FileInfo* info) { return Stat(name, info); }
  // Whether a file found here by its number is the file the server keeps
  // under that name now: false through a client in user space that numbers
  // each name anew and keeps what it saw (sshfs, smbnetfs), where another
  // workstation may have replaced the file while its name shows the same
  // number; only a new open by the name gives the server's file there.
  virtual bool FileNumbersHold() { return true; }
  // One step of a walk, in one look that nobody can split: what `name` is
  // here, not followed; a symbolic link's text in `*target`; a directory
  // held in `*into`. kErrInvalid where the system walks names otherwise.
  virtual SysError Step(const std::string& /*name*/, FileInfo* /*info*/, std::string* /*target*/,
                        std::unique_ptr<Directory>* /*into*/) {
    return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
  }
  // Opens `name` here for reading, never through a symbolic link, without
  // waiting for a FIFO or a device.
  virtual SysError OpenRead(const std::string& name, std::unique_ptr<File>* file) = 0;
  // Opens the file that a walk's last step found as `name` here (`walked`)
  // for a look that takes no lock, for reading only; where `update`,
  // anything but a regular file (a symbolic link included) fails as the
  // test that the menu may be updated says it. Whether it may be written
  // is File::MayWrite's to say, once a run must write. Others may go on
  // reading, writing and renaming it meanwhile. Where the system can, the
  // very file the step found is opened, without looking its name up again;
  // elsewhere the name is, and a file other than `walked` there is
  // kErrFileNotFound: the file walked is not there any more.
  virtual SysError OpenToLook(const std::string& name, const FileInfo& walked, bool update,
                              std::unique_ptr<File>* file) = 0;
  // Whether this run may make, rename and remove entries in the held
  // directory itself, judged without making anything. None where the
  // system cannot tell: the run finds out.
  virtual SysError MayWrite() { return SysError::None(); }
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
  // Renames `from` here to `toName` in `to` only where no file has that name
  // at that instant: kErrExists where one has, and nothing is replaced. Where
  // the system has no such rename, a look then a plain rename, which only
  // the lock of the directory covers.
  virtual SysError RenameNoReplace(const std::string& from, Directory& to,
                                   const std::string& toName) {
    FileInfo there;
    SysError e = to.Stat(toName, &there);
    if (!e.Failed()) return SysError::Of(kErrExists, CauseOf(kErrExists));
    if (e.code != kErrFileNotFound) return e;
    return Rename(from, to, toName);
  }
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
  // The names of the entries here, "." and ".." left out, in no order.
  virtual SysError List(std::vector<std::string>* names) = 0;
  // Takes the lock whose lock file is `name` here, without waiting:
  // kErrBusy when another run holds it.
  virtual SysError TryLock(const std::string& name, std::unique_ptr<Lock>* lock) = 0;
  // Where the lock that the last TryLock here found held is one that can be
  // judged gone only by watching its lock file (its maker's lock does not
  // reach this run, or this run's does not reach it): the earliest end of
  // the wait for it, the bound and a margin from the first look. The epoch
  // where the run's usual wait will do.
  virtual std::chrono::steady_clock::time_point LockWaitEnd() const { return {}; }
};

// What one walk of a name found: the directory that holds the file, held,
// and the file's name in it. Every later step works on these, never on
// the name again.
struct WalkedName {
  std::unique_ptr<Directory> dir;
  std::string entry;
  std::string where;    // the directory's name as the walk reached it, for reports
  FileInfo info;        // the entry as the walk found it
  bool linked = false;  // a symbolic link was followed on the way
  // A symbolic link of another user (neither root nor this run's, or one
  // in her directory) was followed: the file, and the directory it lies
  // in, must be that user's, or the run would do for her what she could
  // not do herself.
  bool bound = false;
  std::uint32_t boundOwner = 0;
  std::string boundLink;      // that link's name, as the walk reached it
  bool boundByPlace = false;  // the link is root's or ours, in her directory
  std::string refusal;        // why the walk stopped there, for the report
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whether names that differ only in case name the same file, as on DOS.
  virtual bool NamesIgnoreCase() const { return false; }
  // Whether a file that is open here must be closed before another file is
  // renamed onto its name (Windows refuses that rename).
  virtual bool RenameNeedsTargetClosed() const { return false; }
  // Whether others may open a file that this run holds open, through its
  // name (POSIX); Windows holds the run's own files without sharing.
  virtual bool HeldFilesAreShared() const { return true; }
  // The user the files this run creates belong to.
  virtual std::uint32_t CurrentUser() const { return 0; }
  // Whether this run may remove and give away anybody's files (root).
  virtual bool IsSuperUser() const { return false; }
  // How a report names the owner of a file.
  virtual std::string OwnerName(std::uint32_t owner) const {
    return "user " + std::to_string(owner);
  }
  // Who may remove anybody's files, as a report names that account.
  virtual std::string SuperUserName() const { return "root"; }
  // The current directory, where the work file lies, by its absolute name;
  // "" where that cannot be told (a directory removed meanwhile, say).
  virtual std::string CurrentDirectory() const { return ""; }

  // Holds the current directory.
  virtual SysError OpenCurrentDirectory(std::unique_ptr<Directory>* dir) = 0;
  // Holds the root directory, where the walk of an absolute name starts.
  virtual SysError OpenRootDirectory(std::unique_ptr<Directory>* /*dir*/) {
    return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
  }
  // Walks `path` once, a component at a time from held directories, every
  // symbolic link judged where it is followed (see WalkedName::bound). A
  // link that may not be followed fails with kErrAccessDenied and
  // `out->boundLink` naming it. The default walks with Directory::Step.
  virtual SysError Walk(const std::string& path, WalkedName* out);
  // Inside the menu's lock: whether `path` still leads where the walk went
  // (kErrBusy when it no longer does, and the run walks it again). Where
  // the walk holds what it found, nothing can have changed.
  virtual SysError Reconfirm(const std::string& /*path*/, const WalkedName& /*walked*/) {
    return SysError::None();
  }
  // How long a run waits for the locks that other runs hold, in all.
  virtual std::chrono::milliseconds LockWait() const { return std::chrono::milliseconds{30000}; }
};

// Whether the file `file` in the directory `dir` is one that the walk's
// bound (if any) allows; the refusal otherwise, with `walked->refusal` set.
SysError JudgeWalked(WalkedName* walked, const FileInfo& dir, const FileInfo& file);

}  // namespace gv

#endif  // GVMENU_PLATFORM_FILE_SYSTEM_H_
