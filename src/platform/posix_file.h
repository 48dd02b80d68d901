// A file open on a POSIX system, and what calls relative to it need.
#ifndef GVMENU_PLATFORM_POSIX_FILE_H_
#define GVMENU_PLATFORM_POSIX_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/file_system.h"
#include "platform/posix_attributes.h"
#include "platform/posix_writeback.h"
#include "platform/system.h"

namespace gv {

// Written data is handed to the disk every this many bytes, so that the
// sync at the end waits for the last stretch only, not for the whole file.
constexpr std::uint64_t kWritebackStretch = std::uint64_t{8} << 20;

// Whether this run may use what `fd` holds, a file or a directory, as
// `how` says (W_OK, X_OK), by the rules the system opens files by: the
// permission bits and access lists, a read-only mount, an immutable file.
// Asked of the held file itself, never of a name.
inline SysError MayAccess(int fd, int how) {
  if (::faccessat(fd, "", how, AT_EMPTY_PATH | AT_EACCESS) == 0) return SysError::None();
  int err = errno;
  // Before Linux 5.8 no call asks this of a descriptor; its name in /proc
  // leads to the very file.
  if (err == EINVAL || err == ENOSYS) {
    char self[48];
    (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::faccessat(AT_FDCWD, self, how, AT_EACCESS) == 0) return SysError::None();
    err = errno;
    // Without /proc nothing can tell: the run finds out.
    if (err == ENOENT) return SysError::None();
  }
  return FromErrno(err);
}

// What the system knows of `name` in `dir` (of `dir` itself with
// AT_EMPTY_PATH and ""), not asked of a file server once more: the look-up
// or open just before brought these attributes from it, and asking again
// would cost a round trip for the same answer. A local file system always
// answers afresh.
inline int CachedStat(int dir, const char* name, int flags, struct stat* st) {
  struct statx x = {};
  if (::statx(dir, name, flags | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &x) != 0) {
    // A kernel or C library without statx.
    if (errno != ENOSYS && errno != EINVAL) return -1;
    return ::fstatat(dir, name, st, flags);
  }
  *st = {};
  st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->st_ino = x.stx_ino;
  st->st_mode = x.stx_mode;
  st->st_nlink = x.stx_nlink;
  st->st_uid = x.stx_uid;
  st->st_gid = x.stx_gid;
  st->st_size = static_cast<off_t>(x.stx_size);
  st->st_mtim.tv_sec = static_cast<time_t>(x.stx_mtime.tv_sec);
  st->st_mtim.tv_nsec = static_cast<long>(x.stx_mtime.tv_nsec);
  return 0;
}

// Why an exclusive create of `name` in `dir` failed, as `err` says: a
// client whose protocol has no word for a name that is taken (sshfs: SFTP
// answers a bare failure) gives EPERM, which is EEXIST where the name is
// there.
inline int ExclusiveCreateError(int dir, const char* name, int err) {
  struct stat st;
  if (err == EPERM && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return err;
}

// What a directory refused of the ways to rename onto a name that nobody
// has: asked once, then passed over.
struct NoReplaceWays {
  bool flagRefused = false;  // renameat2 takes no RENAME_NOREPLACE here
  bool noLinks = false;      // nor makes hard links
};

// Renames `from` in `fromDir` to `to` in `toDir` only where no file has that
// name at that instant: RENAME_NOREPLACE; where the system refuses the flag
// (older kernels, and file-server clients in user space), a link and then
// the old name's removal; where it makes no links either, a look and then a
// plain rename, which only the lock of the directory covers. 0, or -1 with
// errno (EEXIST where the name is taken). `*oldNameStays` says that the
// link was made but the old name could not go: both lead to the file.
inline int RenameOntoNoName(int fromDir, const char* from, int toDir, const char* to,
                            NoReplaceWays* ways, bool* oldNameStays) {
  *oldNameStays = false;
  if (!ways->flagRefused) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    ways->flagRefused = true;
  }
  if (!ways->noLinks) {
    if (::linkat(fromDir, from, toDir, to, 0) == 0) {
      if (::unlinkat(fromDir, from, 0) != 0) *oldNameStays = true;
      return *oldNameStays ? -1 : 0;
    }
    if (errno != EPERM && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EMLINK) {
      return -1;
    }
    ways->noLinks = true;
  }
  struct stat there;
  if (::fstatat(toDir, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(fromDir, from, toDir, to);
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override {
    writeback_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  // A file of a client in user space that may keep a size it saw seconds
  // ago, and ends reads there: opened for direct reads, which ask the
  // server, and its end is made sure of with the server's size.
  void MakeSureOfTheEnd() { makeSureOfEnd_ = true; }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    for (int looks = 0;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FromErrno(errno);
      *got = static_cast<std::size_t>(n);
      if (n > 0 || size == 0 || !makeSureOfEnd_) return SysError::None();
      // The end, as the client's size says: the server's own says whether
      // it is (a file another workstation made longer goes on; one read
      // further than the server says changed while it was read).
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      struct statx x = {};
      if (at < 0 || ::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &x) != 0) {
        return FromErrno(errno);
      }
      const auto end = static_cast<std::uint64_t>(x.stx_size);
      if (end == static_cast<std::uint64_t>(at)) return SysError::None();
      if (end < static_cast<std::uint64_t>(at) || ++looks == 4) {
        return SysError::Of(kErrBusy, "changed by another workstation while it was read");
      }
    }
  }

  SysError Write(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno);
      }
      // A device that takes nothing without saying why is full.
      if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
      data += n;
      size -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    StartWriteback();
    return SysError::None();
  }

  void StartWriteback() {
    if (written_ - handedToDisk_ < kWritebackStretch) return;
    if (!writeback_) writeback_ = std::make_unique<Writeback>(fd_);
    writeback_->Start(handedToDisk_, written_);
    handedToDisk_ = written_;
  }

  SysError Seek(std::uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError Sync() override {
    writeback_.reset();
    // Devices and pipes cannot be synced; there is nothing to make durable.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FromErrno(errno);
    return SysError::None();
  }

  SysError Close() override {
    writeback_.reset();
    if (fd_ < 0) return SysError::None();
    int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(errno);
    return SysError::None();
  }

  SysError Info(FileInfo* info) override {
    struct stat st;
    if (CachedStat(fd_, "", AT_EMPTY_PATH, &st) != 0) return FromErrno(errno);
    FillInfo(st, info);
    return SysError::None();
  }

  SysError Truncate() override {
    writeback_.reset();
    if (::ftruncate(fd_, 0) != 0) return FromErrno(errno);
    written_ = handedToDisk_ = 0;
    return Seek(0);
  }

  void Reserve(std::uint64_t size) override {
#ifdef FALLOC_FL_KEEP_SIZE
    // Blocks allocated now leave ext4 no delayed allocation to do, which it
    // would otherwise do at once when the file is renamed onto the menu.
    if (size > 0) (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
#else
    (void)size;
#endif
    reserved_ = true;
  }

  void ReleaseReserve() override {
    if (!reserved_) return;
    reserved_ = false;
    // Truncating to its own length frees the blocks set aside past the end.
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    // A failure only leaves the blocks set aside; the text is whole.
    if (::ftruncate(fd_, st.st_size) != 0) return;
  }

  SysError SetMode(std::uint32_t mode) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (::fchown(fd_, owner, group) != 0) return FromErrno(errno);
    return SysError::None();
  }

  SysError MayWrite() override {
    // What the open brought: on a file server, not asked again.
    struct stat st;
    if (CachedStat(fd_, "", AT_EMPTY_PATH, &st) != 0) return FromErrno(errno);
    if (!S_ISREG(st.st_mode)) return SysError::Of(kErrAccessDenied, "not a regular file");
    if ((st.st_mode & 0222) == 0) return SysError::Of(kErrAccessDenied, "read-only file");
    return MayAccess(fd_, W_OK);
  }

  AttributeCopy CopyAttributesFrom(File& from) override {
    auto* source = dynamic_cast<PosixFile*>(&from);
    if (source == nullptr) return {};
    return CopyExtendedAttributes(source->fd_, fd_);
  }

  static void FillInfo(const struct stat& st, FileInfo* info) {
    info->device = static_cast<std::uint64_t>(st.st_dev);
    info->inode = static_cast<std::uint64_t>(st.st_ino);
    info->size = static_cast<std::uint64_t>(st.st_size);
    info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info->owner = st.st_uid;
    info->group = st.st_gid;
    info->links = static_cast<std::uint32_t>(st.st_nlink);
    info->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info->regular = S_ISREG(st.st_mode);
    info->symlink = S_ISLNK(st.st_mode);
    info->directory = S_ISDIR(st.st_mode);
  }

 public:
  // The descriptor, for calls relative to it; the file keeps it.
  int Descriptor() const { return fd_; }

 private:
  int fd_;
  bool makeSureOfEnd_ = false;
  bool reserved_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t handedToDisk_ = 0;
  std::unique_ptr<Writeback> writeback_;  // from the first stretch written on
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_FILE_H_
