#include "platform/posix_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2

#include "platform/path.h"
#include "platform/posix_file.h"

namespace gv {

namespace {

int Retried(int (*call)(int, const char*, int, mode_t), int dir, const char* name, int flags,
            mode_t mode) {
  int fd;
  do {
    fd = call(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}

// A turn: the lock file, locked. The holder removes the file before it
// lets go, so that a later run makes a new one; one that finds a file
// without a lock (a run killed while holding it) simply takes it.
class PosixTurn : public Turn {
 public:
  PosixTurn(int dir, std::string name, int fd, ino_t inode)
      : dir_(dir), name_(std::move(name)), fd_(fd), inode_(inode) {}
  PosixTurn(const PosixTurn&) = delete;
  PosixTurn& operator=(const PosixTurn&) = delete;
  ~PosixTurn() override {
    struct stat st;
    // Only our own file: the lock holds until the close below, so nobody
    // else can have made another in its place.
    if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == inode_) {
      (void)::unlinkat(dir_, name_.c_str(), 0);
    }
    ::close(fd_);
    ::close(dir_);
  }

 private:
  int dir_;
  std::string name_;
  int fd_;
  ino_t inode_;
};

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }

// The text of the symbolic link `fd` holds (opened with O_PATH).
SysError ReadLink(int fd, std::string* target) {
  for (std::size_t size = 256;; size *= 2) {
    std::string text(size, '\0');
    ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
    if (n < 0) return FromErrno(errno);
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      *target = std::move(text);
      return SysError::None();
    }
  }
}

class PosixDirectory : public Directory {
 public:
  PosixDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;
  ~PosixDirectory() override {
    ::close(fd_);
    if (syncFd_ >= 0) ::close(syncFd_);
  }

  const std::string& Path() const override { return path_; }

  SysError Info(FileInfo* info) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    PosixFile::FillInfo(st, info);
    return SysError::None();
  }

  SysError Step(const std::string& name, FileInfo* info, std::string* target,
                std::unique_ptr<Directory>* into) override {
    // The entry itself, held: what it is, what a link says and the
    // directory it is are all read from this one descriptor.
    int fd = Retried(OpenAt, fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return FromErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      SysError e = FromErrno(errno);
      ::close(fd);
      return e;
    }
    PosixFile::FillInfo(st, info);
    if (S_ISDIR(st.st_mode)) {
      *into = std::make_unique<PosixDirectory>(
          fd, name == ".." ? ParentName(path_) : JoinPath(path_, name));
      return SysError::None();
    }
    SysError e;
    if (S_ISLNK(st.st_mode)) e = ReadLink(fd, target);
    ::close(fd);
    return e;
  }

  SysError OpenRead(const std::string& name, std::unique_ptr<File>* file) override {
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return FromErrno(errno);
    // Opened without waiting for a FIFO or a device; reads wait.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *file = std::make_unique<PosixFile>(fd);
    return SysError::None();
  }

  ProbeResult ProbeWritable(const std::string& name) override {
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {FromErrno(errno)};
    if (S_ISDIR(st.st_mode)) return {FromErrno(EISDIR)};
    if (!S_ISREG(st.st_mode)) return {SysError::Of(kErrAccessDenied, "not a regular file")};
    if ((st.st_mode & 0222) == 0) return {SysError::Of(kErrAccessDenied, "read-only file")};
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return {FromErrno(errno)};
    if (::close(fd) != 0 && errno != EINTR) return {FromErrno(errno), true};
    return {};
  }

  // A run makes its turn file and the backup here and renames into it.
  SysError MayWrite() override { return MayAccess(fd_, W_OK | X_OK); }

  SysError Stat(const std::string& name, FileInfo* info) override {
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    PosixFile::FillInfo(st, info);
    return SysError::None();
  }

  SysError CreateNew(const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    // O_EXCL fails on any symbolic link, dangling or not.
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     static_cast<mode_t>(mode));
    if (fd < 0) return FromErrno(errno);
    *file = std::make_unique<PosixFile>(fd);
    return SysError::None();
  }

  SysError Link(const std::string& from, const std::string& to) override {
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError LinkFile(File& file, const std::string& name) override {
    auto* open = dynamic_cast<PosixFile*>(&file);
    if (open == nullptr) return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    // The open file itself, through its descriptor's name in /proc: a name
    // that was swapped meanwhile cannot slip in. Without /proc (or for a
    // file that has no name left) the caller copies the open file instead.
    char self[48];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", open->Descriptor());
    if (::linkat(AT_FDCWD, self, fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return SysError::None();
    }
    if (errno == ENOENT) return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    return FromErrno(errno);
  }

  SysError Rename(const std::string& from, Directory& to, const std::string& toName) override {
    auto* there = dynamic_cast<PosixDirectory*>(&to);
    if (there == nullptr) return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    if (::renameat(fd_, from.c_str(), there->fd_, toName.c_str()) != 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError Exchange(const std::string& from, Directory& to, const std::string& toName) override {
    auto* there = dynamic_cast<PosixDirectory*>(&to);
    if (there == nullptr) return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    if (::renameat2(fd_, from.c_str(), there->fd_, toName.c_str(), RENAME_EXCHANGE) == 0) {
      return SysError::None();
    }
    // Older kernels and some network file systems have no exchange.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    }
    return FromErrno(errno);
  }

  SysError Remove(const std::string& name) override {
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError Sync() override {
    int err = ::fsync(syncFd_ >= 0 ? syncFd_ : fd_) == 0 ? 0 : errno;
    // A directory the walk holds only to find names in: synced through a
    // descriptor of its own, kept for the next time.
    if (err == EBADF && syncFd_ < 0) {
      syncFd_ = Retried(OpenAt, fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      if (syncFd_ < 0) return FromErrno(errno);
      err = ::fsync(syncFd_) == 0 ? 0 : errno;
    }
    if (err != 0 && err != EINVAL && err != EROFS) return FromErrno(err);
    return SysError::None();
  }

  SysError List(std::vector<std::string>* names) override {
    int fd = Retried(OpenAt, fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return FromErrno(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      SysError e = FromErrno(errno);
      ::close(fd);
      return e;
    }
    names->clear();
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
      errno = 0;
    }
    SysError e = errno != 0 ? FromErrno(errno) : SysError::None();
    ::closedir(dir);
    return e;
  }

  SysError TryTurn(const std::string& name, std::unique_ptr<Turn>* turn) override {
    // The turn's own hold on the directory first: a run out of descriptors
    // must fail before it has made a lock file that it could not remove.
    int dir = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return FromErrno(errno);
    SysError e = TakeTurn(dir, name, turn);
    if (e.Failed()) ::close(dir);
    return e;
  }

 private:
  // The turn, once `dir` holds the directory for it.
  SysError TakeTurn(int dir, const std::string& name, std::unique_ptr<Turn>* turn) {
    // Only the user who made it (and root) can open it: a user who may
    // only read the menu cannot hold up the runs that may replace it.
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      int err = errno;
      struct stat there;
      // Another user's turn file: that user's run holds it, or left it.
      if ((err == EACCES || err == EPERM) &&
          ::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(there.st_mode)) {
        return Busy();
      }
      if (err == ELOOP) return SysError::Of(kErrAccessDenied, "a symbolic link, not a turn file");
      // Nothing can be made in a directory that was removed.
      return FromErrno(err == ENOENT ? ENOTDIR : err);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      SysError e = FromErrno(errno);
      ::close(fd);
      return e;
    }
    if (!S_ISREG(st.st_mode) || st.st_size != 0) {
      ::close(fd);
      return SysError::Of(kErrAccessDenied, "not an empty regular file, so not a turn file");
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) return Busy();
      return FromErrno(err);
    }
    // The run before may have removed the file between our open and our
    // lock, and a third may have made a new one: only the file the name
    // names now is the turn.
    struct stat now;
    if (::fstatat(fd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev) {
      ::close(fd);
      return Busy();
    }
    *turn = std::make_unique<PosixTurn>(dir, name, fd, st.st_ino);
    return SysError::None();
  }

  int fd_;
  int syncFd_ = -1;
  std::string path_;
};

}  // namespace

SysError OpenPosixDirectory(const std::string& path, std::unique_ptr<Directory>* dir) {
  // Held to find names in: no open of the directory itself, which a file
  // server would answer, and no read access needed. A sync opens it then.
  int fd = Retried(OpenAt, AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return FromErrno(errno == ENOENT ? ENOTDIR : errno);
  *dir = std::make_unique<PosixDirectory>(fd, path);
  return SysError::None();
}

}  // namespace gv
