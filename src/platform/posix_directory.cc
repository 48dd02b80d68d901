#include "platform/posix_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2

#include "platform/path.h"
#include "platform/posix_file.h"
#include "platform/posix_lock.h"
#include "platform/posix_mount.h"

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
  PosixDirectory(int fd, std::string path, const LockTimes& times)
      : fd_(fd), path_(std::move(path)) {
    lockPlace_.times = times;
  }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;
  ~PosixDirectory() override {
    ::close(fd_);
    if (syncFd_ >= 0) ::close(syncFd_);
    if (stepFd_ >= 0) ::close(stepFd_);
  }

  const std::string& Path() const override { return path_; }

  SysError Info(FileInfo* info) override {
    struct stat st;
    if (CachedStat(fd_, "", AT_EMPTY_PATH, &st) != 0) return FromErrno(errno);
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
    if (CachedStat(fd, "", AT_EMPTY_PATH, &st) != 0) {
      SysError e = FromErrno(errno);
      ::close(fd);
      return e;
    }
    PosixFile::FillInfo(st, info);
    if (S_ISDIR(st.st_mode)) {
      *into = std::make_unique<PosixDirectory>(
          fd, name == ".." ? ParentName(path_) : JoinPath(path_, name), lockPlace_.times);
      return SysError::None();
    }
    SysError e;
    if (S_ISLNK(st.st_mode)) {
      e = ReadLink(fd, target);
      ::close(fd);
      return e;
    }
    // The file the walk ends at, kept for the first look at it: opened
    // again from this descriptor, it is the file judged, and its name is
    // not looked up once more (on a file server, a round trip saved).
    if (stepFd_ >= 0) ::close(stepFd_);
    stepFd_ = fd;
    stepName_ = name;
    return e;
  }

  SysError OpenToLook(const std::string& name, const FileInfo& walked, bool update,
                      std::unique_ptr<File>* file) override {
    if (update) {
      // As the existence test of an update judges the file.
      if (walked.directory) return FromErrno(EISDIR);
      if (!walked.regular) return SysError::Of(kErrAccessDenied, "not a regular file");
    }
    // Never for writing: watchers would see it closed after a write at
    // every look, and a run that finds its block needs no write access.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    if (stepFd_ >= 0 && name == stepName_) {
      char self[48];
      (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", stepFd_);
      fd = Retried(OpenAt, AT_FDCWD, self, flags, 0);
      // Without /proc, by its name, as below.
      if (fd < 0 && errno != ENOENT) return FromErrno(errno);
    }
    if (fd < 0) {
      fd = Retried(OpenAt, fd_, name.c_str(), flags | O_NOFOLLOW, 0);
      if (fd < 0) return FromErrno(errno);
      struct stat st;
      if (CachedStat(fd, "", AT_EMPTY_PATH, &st) != 0 || st.st_ino != walked.inode ||
          st.st_dev != walked.device) {
        ::close(fd);
        return FromErrno(ENOENT);
      }
    }
    // Opened without waiting for a FIFO or a device; reads wait.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *file = Readable(fd);
    return SysError::None();
  }

  SysError OpenRead(const std::string& name, std::unique_ptr<File>* file) override {
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return FromErrno(errno);
    // Opened without waiting for a FIFO or a device; reads wait.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *file = Readable(fd);
    return SysError::None();
  }

  // A client in user space (FUSE) keeps the size it last saw of a file for
  // a while, and reads end there: a file another workstation replaced a
  // moment ago would be read cut short. An open there asks the server for
  // the file's attributes once, reads directly from the server, and makes
  // sure of the end with the server's size.
  std::unique_ptr<PosixFile> Readable(int fd) {
    auto file = std::make_unique<PosixFile>(fd);
    if (FileNumbersHold()) return file;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl | O_DIRECT);
    struct statx x = {};
    (void)::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x);
    file->MakeSureOfTheEnd();
    return file;
  }

  bool FileNumbersHold() override {
    if (inUserSpace_ < 0) inUserSpace_ = InUserSpace(fd_) ? 1 : 0;
    return inUserSpace_ == 0;
  }

  // A run makes its lock file and the backup here and renames into it.
  SysError MayWrite() override { return MayAccess(fd_, W_OK | X_OK); }

  SysError Stat(const std::string& name, FileInfo* info) override {
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    PosixFile::FillInfo(st, info);
    return SysError::None();
  }

  SysError Identify(const std::string& name, FileInfo* info) override {
    struct stat st;
    if (CachedStat(fd_, name.c_str(), AT_SYMLINK_NOFOLLOW, &st) != 0) return FromErrno(errno);
    PosixFile::FillInfo(st, info);
    return SysError::None();
  }

  SysError CreateNew(const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    // O_EXCL fails on any symbolic link, dangling or not.
    int fd = Retried(OpenAt, fd_, name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     static_cast<mode_t>(mode));
    if (fd < 0) return FromErrno(ExclusiveCreateError(fd_, name.c_str(), errno));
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

  SysError RenameNoReplace(const std::string& from, Directory& to,
                           const std::string& toName) override {
    auto* there = dynamic_cast<PosixDirectory*>(&to);
    if (there == nullptr) return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
    bool oldNameStays = false;
    if (RenameOntoNoName(fd_, from.c_str(), there->fd_, toName.c_str(), &noReplace_,
                         &oldNameStays) == 0) {
      return SysError::None();
    }
    SysError e = FromErrno(errno);
    // Both names lead to the file: the new one stays, the old is named.
    if (oldNameStays) e.cause = "could not remove " + from + " after it was linked: " + e.cause;
    return e;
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

  SysError TryLock(const std::string& name, std::unique_ptr<Lock>* lock) override {
    // The lock's own hold on the directory first: a run out of descriptors
    // must fail before it has made a lock file that it could not remove.
    int dir = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return FromErrno(errno);
    SysError e = TakePosixLock(fd_, dir, name, &lockPlace_, lock);
    if (e.Failed()) ::close(dir);
    return e;
  }

  std::chrono::steady_clock::time_point LockWaitEnd() const override {
    if (!lockPlace_.watching) return {};
    return lockPlace_.watchStarted + lockPlace_.times.Wait();
  }

 private:
  int fd_;
  int inUserSpace_ = -1;  // whether the directory is a FUSE client's; -1 until asked
  int syncFd_ = -1;
  int stepFd_ = -1;  // the file the last step found, while nothing else was stepped to
  NoReplaceWays noReplace_;  // the ways to rename onto a free name it refused
  std::string stepName_;
  std::string path_;
  PosixLockPlace lockPlace_;  // what tries at locks here learnt
};

}  // namespace

SysError OpenPosixDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                            const LockTimes& times) {
  // Held to find names in: no open of the directory itself, which a file
  // server would answer, and no read access needed. A sync opens it then.
  int fd = Retried(OpenAt, AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return FromErrno(errno == ENOENT ? ENOTDIR : errno);
  *dir = std::make_unique<PosixDirectory>(fd, path, times);
  return SysError::None();
}

}  // namespace gv
