#include "platform/posix_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_file.h"

namespace gv {

namespace {

// Readable by everybody once held: a run of another account must be able
// to see that no run holds a file that a killed run left. Only its owner
// (and root) can open it for writing, and so hold it. Made for its owner
// alone, and opened up only once it is locked: nobody else can open it in
// between and hold a lock of her own that would keep every run out.
constexpr mode_t kLockMode = 0644;
constexpr mode_t kMadeMode = 0600;
// Looks at a name whose file keeps going as it is looked at: plenty.
constexpr int kLooks = 4;

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }

int OpenAt(int dir, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  kMadeMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SetOfdLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool NamesFile(int dir, const std::string& name, const struct stat& file) {
  struct stat now;
  return CachedStat(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, &now) == 0 &&
         now.st_ino == file.st_ino && now.st_dev == file.st_dev;
}

// A lock: the lock file, locked. The holder removes the file before it
// lets go, so that a later run makes a new one; one that finds a file
// without a lock (a run killed while holding it) takes it, or replaces it.
class PosixLock : public Lock {
 public:
  PosixLock(int dir, std::string name, int fd, const struct stat& file)
      : dir_(dir), name_(std::move(name)), fd_(fd), file_(file) {}
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;
  ~PosixLock() override {
    // Only our own file: the lock holds until the close below, so nobody
    // else can have made another in its place.
    if (NamesFile(dir_, name_, file_)) (void)::unlinkat(dir_, name_.c_str(), 0);
    ::close(fd_);
    ::close(dir_);
  }

 private:
  int dir_;
  std::string name_;
  int fd_;
  struct stat file_;
};

// Whether the open `fd` is a lock file: an empty regular file.
SysError JudgeLockFile(int fd, struct stat* st) {
  if (CachedStat(fd, "", AT_EMPTY_PATH, st) != 0) return FromErrno(errno);
  if (!S_ISREG(st->st_mode) || st->st_size != 0) {
    return SysError::Of(kErrAccessDenied, "not an empty regular file, so not a lock file");
  }
  return SysError::None();
}

// Removes the lock file `name`, open as `fd`, when no run holds it; false
// when one does, or when it cannot be told or the file cannot go.
bool RemoveUnheld(int dir, const std::string& name, int fd, const struct stat& file,
                  bool* mayReplace) {
  // Granted only while no run holds the lock, and no run can take it while
  // it lasts; it needs no more than read access, which is all a run of
  // another account has.
  if (!SetOfdLock(fd, F_RDLCK)) return false;
  // Read locks do not keep two runs that replace the file at once apart:
  // this one does. The first removes the file; every other then finds
  // another file at the name, or none, and looks again.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A file system without such locks for a file open for reading only.
    if (errno != EWOULDBLOCK && errno != EINTR) *mayReplace = false;
    return false;
  }
  // A run that replaced it meanwhile has let go of that lock by now.
  if (!NamesFile(dir, name, file)) return false;
  // Nobody else can remove or replace the file at the name now: no run
  // holds it, and every other that would replace it waits for the lock.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
    // A directory this run may not write, or a sticky one, where only the
    // owner may remove the file: it stays, and the run waits as for a run
    // that holds it.
    *mayReplace = false;
    return false;
  }
  return true;
}

// One try; `*removed`: a file that nobody held was removed, and a try
// after this one makes a new one.
SysError TakeOnce(int dir, int held, const std::string& name, bool* mayReplace,
                  std::unique_ptr<Lock>* lock, bool* removed) {
  *removed = false;
  int fd = -1;
  bool writable = false;
  for (int looks = 1;; ++looks) {
    fd = OpenAt(dir, name, O_RDWR | O_CREAT);
    if (fd >= 0) {
      writable = true;
      break;
    }
    const int err = errno;
    const bool denied = err == EACCES || err == EPERM;
    struct stat there = {};
    const int look =
        !denied || ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // Another account's lock file: that account's run holds it, or left it.
    if (denied && look == 0 && S_ISREG(there.st_mode)) {
      fd = OpenAt(dir, name, O_RDONLY);
      if (fd >= 0) break;
      if (errno == ENOENT && looks < kLooks) continue;
      // One that may not even be read cannot be told from a held one.
      return Busy();
    }
    // Gone between the open and the look (its run let go, or another
    // replaced it): only a name that stays empty means that none can be
    // made here.
    if (denied && look == ENOENT && looks < kLooks) continue;
    if (err == ELOOP) return SysError::Of(kErrAccessDenied, "a symbolic link, not a lock file");
    // Nothing can be made in a directory that was removed.
    return FromErrno(err == ENOENT ? ENOTDIR : err);
  }
  struct stat st = {};
  SysError e = JudgeLockFile(fd, &st);
  if (e.Failed()) {
    ::close(fd);
    return e;
  }
  if (!writable || !SetOfdLock(fd, F_WRLCK)) {
    int err = errno;
    if (writable && err != EAGAIN && err != EACCES) {
      ::close(fd);
      return FromErrno(err);
    }
    // A read lock of somebody who may only read the file holds nobody's
    // lock either.
    *removed = *mayReplace && RemoveUnheld(dir, name, fd, st, mayReplace);
    ::close(fd);
    return Busy();
  }
  // The run before may have removed the file between our open and our
  // lock, and a third may have made a new one: only the file the name
  // names now is the lock.
  if (!NamesFile(dir, name, st)) {
    ::close(fd);
    return Busy();
  }
  // Now that it is held, others may see it; the umask cannot take that away.
  if ((st.st_mode & 07777) != kLockMode && st.st_uid == ::geteuid()) {
    (void)::fchmod(fd, kLockMode);
  }
  *lock = std::make_unique<PosixLock>(held, name, fd, st);
  return SysError::None();
}

}  // namespace

SysError TakePosixLock(int dir, int held, const std::string& name, bool* mayReplace,
                       std::unique_ptr<Lock>* lock) {
  bool removed = false;
  SysError e = TakeOnce(dir, held, name, mayReplace, lock, &removed);
  if (!removed) return e;
  // Whoever makes the new file first holds the lock; a file found there
  // now is no leftover, so it is waited for.
  bool once = false;
  return TakeOnce(dir, held, name, &once, lock, &removed);
}

}  // namespace gv
