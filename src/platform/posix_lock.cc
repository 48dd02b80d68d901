#include "platform/posix_lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat2
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/lock_claim.h"
#include "platform/lock_record.h"
#include "platform/posix_lock_access.h"
#include "platform/posix_mount.h"
#include "platform/posix_file.h"

namespace gv {

namespace {

// How a lock file is made whole before it has its name, each way tried
// where the one before is not available: unnamed, then linked through its
// descriptor's name in /proc (a link with AT_EMPTY_PATH needs a privilege);
// under a name of the run's own, then linked; on the lock's name itself,
// where the file system has no links.
enum Make { kUnnamed = 0, kOwnName = 1, kOnName = 2 };

// Tries at one name whose file keeps going as it is looked at: plenty.
constexpr int kLooks = 8;

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }
SysError NotALockFile(const char* what) { return SysError::Of(kErrAccessDenied, what); }
SysError HasOtherNames() { return NotALockFile("not a lock file of gvmenu's: it has other names"); }

int OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0600) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The fields of a line of /proc/PID/stat behind the command's name (which
// may hold blanks and parentheses), the state first.
std::vector<std::string> StatFields(const std::string& line) {
  std::vector<std::string> fields;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream words(line.substr(close + 1));
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

// When a process started (field 22 of its stat line), "" where unknown.
std::string StartOf(const std::string& statLine) {
  const std::vector<std::string> fields = StatFields(statLine);
  constexpr std::size_t kStart = 22 - 3;
  return fields.size() > kStart ? fields[kStart] : "";
}

// Whether the process `pid` of this machine, started at `start`, still
// runs; where that cannot be told, it does.
bool ProcessLives(const std::string& pid, const std::string& start) {
  if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  std::ifstream in("/proc/" + pid + "/stat");
  if (!in) return errno != ENOENT && errno != ESRCH;
  std::string line;
  std::getline(in, line);
  return StartOf(line) == start;
}

// This run's record, the same for every lock file it makes.
const LockRecord& OwnRecord() {
  static const LockRecord record = [] {
    LockRecord r;
    unsigned char random[16] = {};
    std::size_t got = 0;
    while (got < sizeof random) {
      ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < sizeof random) {
      // A kernel without getrandom: the device gives the same bits.
      std::ifstream in("/dev/urandom", std::ios::binary);
      in.read(reinterpret_cast<char*>(random), sizeof random);
    }
    r.run = RunIdFromBytes(random, sizeof random);
    struct utsname host = {};
    if (::uname(&host) == 0) r.host = host.nodename;
    r.boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
    r.pid = std::to_string(::getpid());
    // Only a /proc of this run's own PID namespace numbers its processes
    // as the namespace does: without one the record names no namespace,
    // and no run takes its process number for one it can look at.
    const std::string self = FirstLineOf("/proc/self/stat");
    if (self.compare(0, r.pid.size() + 1, r.pid + " ") == 0) {
      char ns[64] = {};
      ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
      if (n > 0) r.pidns = std::string(ns, static_cast<std::size_t>(n));
      r.start = StartOf(self);
    }
    return r;
  }();
  return record;
}

// This run's record as a lock file whose lock reaches, or does not reach,
// every run there holds it.
std::string RecordText(const char* reaches) {
  LockRecord r = OwnRecord();
  r.reaches = reaches;
  return FormatLockRecord(r);
}

const std::string& OwnText(bool reaches) {
  static const std::string texts[2] = {RecordText("no"), RecordText("yes")};
  return texts[reaches ? 1 : 0];
}

// Where /proc cannot tell the mount: the file system's kind alone, and a
// client of a file server, whose options cannot be read then, cannot say.
bool ReachesByMagic(int dir) {
  struct statfs fs = {};
  if (::fstatfs(dir, &fs) != 0) return false;
  constexpr unsigned long kZfs = 0x2FC12FC1;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfs:
      return true;
    default:
      return false;
  }
}

// Whether a lock of an open file in the directory `dir` reaches every run
// that shares it: on a local file system the kernel sees every lock; a
// kernel client of a file server passes them on unless mounted to keep
// them here; a user-space client (FUSE: sshfs, smbnetfs, GNOME's mounts)
// and anything else keeps them on this machine, or cannot say.
bool LockReachesAll(int dir) {
  const MountInfo mount = MountOf(dir);
  if (mount.type.empty()) return ReachesByMagic(dir);
  static const char* const kLocal[] = {"ext2",     "ext3",  "ext4",    "xfs",  "btrfs",
                                       "tmpfs",    "f2fs",  "ramfs",   "reiserfs",
                                       "overlay",  "zfs"};
  for (const char* local : kLocal) {
    if (mount.type == local) return true;
  }
  if (mount.type == "nfs" || mount.type == "nfs4") {
    return mount.options.find(",local_lock=all,") == std::string::npos &&
           mount.options.find(",local_lock=posix,") == std::string::npos;
  }
  if (mount.type == "cifs" || mount.type == "smb3") {
    return mount.options.find(",nobrl,") == std::string::npos;
  }
  return false;
}

bool SetOfdLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The record the open `fd` holds; `*content`, where given, what it holds.
RecordKind ReadRecord(int fd, LockRecord* record, std::string* content = nullptr) {
  std::string text(kLockRecordMax, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      got = 0;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A whole record needs no read of the end of the file after it: on a
    // file server, a round trip saved at every look.
    LockRecord seen;
    if (ParseLockRecord(text.substr(0, got), &seen) == RecordKind::kWhole) break;
  }
  text.resize(got);
  RecordKind kind = ParseLockRecord(text, record);
  if (content != nullptr) *content = std::move(text);
  return kind;
}

// Whether `name` in `dir` leads to a lock file that carries this run's id:
// asked of what the name opens now, never of an inode number, which some
// clients of file servers give each name of a file anew.
bool NameCarriesOwnId(int dir, const std::string& name, bool reaches = true) {
  int fd = OpenAt(dir, name, O_RDONLY);
  if (fd < 0) return false;
  // Read no further than a record of ours reaches: a read past the size a
  // client in user space knows makes it ask the server for the file's
  // attributes, a round trip at every look. A longer record is not ours.
  const std::size_t size = OwnText(reaches).size();
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, text.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  LockRecord record;
  return ParseLockRecord(text, &record) == RecordKind::kWhole && record.run == OwnRecord().run;
}

// Writes this run's record `text` over what the file held, `size` bytes.
SysError WriteOwnRecord(int fd, off_t size, const std::string& text) {
  if (size > static_cast<off_t>(text.size()) &&
      ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    return FromErrno(errno);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
    done += static_cast<std::size_t>(n);
  }
  return SysError::None();
}

// Whether `name` in `dir` leads to this run's lock file: the file `file`
// that the run holds locked and gave its record, or one that carries that
// record. A name whose look-up shows the very file held leads to the run's
// own, whatever the file holds by now: no run writes a file another holds
// locked, and nothing needs reading (on a file server, two round trips).
// Only a name that leads to a file of another number may still be ours (a
// client that gives each name its own) or another's, and is opened to be
// read.
bool NameLeadsToOurs(int dir, const std::string& name, const struct stat& file) {
  struct stat now;
  if (CachedStat(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, &now) != 0) return false;
  if (now.st_dev == file.st_dev && now.st_ino == file.st_ino) return true;
  return NameCarriesOwnId(dir, name);
}

// Removes `name` in `dir`. A share refuses to remove a file that another
// client holds open (smbnetfs: EBUSY), as a waiter on another workstation
// does for the moment it reads a lock file's record: tried again for a
// while, since a lock file left behind would hold that workstation's runs
// for the whole bound.
int UnlinkOnceFree(int dir, const std::string& name) {
  constexpr int kTries = 40;
  for (int i = 1;; ++i) {
    if (::unlinkat(dir, name.c_str(), 0) == 0) return 0;
    if (errno != EBUSY || i == kTries) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds{25});
  }
}

// A lock: the lock file, locked. The holder removes the name before it lets
// go, while the name still carries its id, so that a later run makes a new
// one; one that finds a file without a lock (a run killed while holding
// it) takes it over.
//
// Its heartbeat goes on until then, through the held descriptor, so that
// runs that can judge it only by its record see it alive.
class PosixLock : public Lock {
 public:
  PosixLock(int dir, std::string name, int fd, const struct stat& file,
            std::chrono::milliseconds bound, std::string lockedOut = "")
      : dir_(dir),
        name_(std::move(name)),
        fd_(fd),
        file_(file),
        bound_(bound),
        lockedOut_(std::move(lockedOut)) {}
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;
  ~PosixLock() override {
    // No beat may come once the name is gone, nor into a closed descriptor.
    heartbeat_.reset();
    // Only our own file: the lock holds until the close below, so nobody
    // else can have taken the name over meanwhile but by replacing it.
    if (NameIsOurs() && ::unlinkat(dir_, name_.c_str(), 0) != 0 && errno == EBUSY && !reaches_) {
      // A client that removes no file it has open (smbnetfs): closed first.
      // Only where the record alone holds the others off, which it still
      // does while it carries this run's id; where a lock of the open file
      // does, the close would let a run take the file before its name goes.
      ::close(fd_);
      fd_ = -1;
      if (NameIsOurs()) (void)UnlinkOnceFree(dir_, name_);
    }
    if (fd_ >= 0) ::close(fd_);
    ::close(dir_);
  }
  std::string LockedOut() const override { return lockedOut_; }

  // Starts the heartbeat at `beatAt` in the held file. std::bad_alloc where
  // it cannot; the lock then goes as it came, with its name.
  void Start(std::chrono::milliseconds period, std::size_t beatAt, bool reaches) {
    reaches_ = reaches;
    static const bool kSmallStacks = SmallThreadStacks();
    (void)kSmallStacks;
    const int fd = fd_;
    heartbeat_ = std::make_unique<Heartbeat>(
        period, [fd, beatAt](std::uint64_t count) { return Beat(fd, beatAt, count); });
  }

  SysError StillHeld() override {
    // A run judged only by its heartbeat is stale to others once it has
    // stood still for the bound: with half of it left, the run is sure.
    if (!heartbeat_ || !heartbeat_->FinishedWithin(bound_ / 2)) {
      return SysError::Of(kErrBusy,
                          "this run stalled past the bound of its lock, which another run may "
                          "have taken over");
    }
    // Where the system's inode numbers are the server's, a name that shows
    // the very file held is ours without a read; a client that numbers each
    // name anew shows the same number for another file, so there only what
    // the name opens now can tell.
    if (!NameIsOurs()) {
      return SysError::Of(kErrBusy, "another run took the lock over after this run stalled");
    }
    return SysError::None();
  }

 private:
  // Where a client numbers each name anew, a name that shows the number of
  // the file held may lead to another run's by now: only the record it
  // opens tells.
  bool NameIsOurs() const {
    return reaches_ ? NameLeadsToOurs(dir_, name_, file_) : NameCarriesOwnId(dir_, name_, false);
  }

  bool reaches_ = false;  // the run's lock reaches every run here

  // The thread of a heartbeat needs a few pages, not the megabytes a
  // thread is given by default: a run in little memory still gets one.
  static bool SmallThreadStacks() {
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) return false;
    bool set = ::pthread_attr_setstacksize(&attributes, std::size_t{256} * 1024) == 0 &&
               ::pthread_setattr_default_np(&attributes) == 0;
    ::pthread_attr_destroy(&attributes);
    return set;
  }

  // Rewrites the count in place, the file's size unchanged, and makes the
  // server see it.
  static bool Beat(int fd, std::size_t at, std::uint64_t count) {
    if (at == std::string::npos) return false;
    const std::string digits = FormatBeat(count);
    ssize_t n;
    do {
      n = ::pwrite(fd, digits.data(), digits.size(), static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(digits.size()) && ::fdatasync(fd) == 0;
  }

  int dir_;
  std::string name_;
  int fd_;
  struct stat file_;
  std::chrono::milliseconds bound_;
  std::string lockedOut_;
  std::unique_ptr<Heartbeat> heartbeat_;
};


// A name of this run's own beside `name`.
std::string OwnName(const std::string& name, const char* what) {
  return name + "." + what + OwnRecord().run.substr(0, 16);
}

// A lock file this run is making: whole (its access, its record, locked)
// before the lock's name leads to it. Whatever is left of it goes with it.
class NewLockFile {
 public:
  NewLockFile(int dir, std::string name, const std::string& text)
      : dir_(dir), name_(std::move(name)), text_(text) {}
  NewLockFile(const NewLockFile&) = delete;
  NewLockFile& operator=(const NewLockFile&) = delete;
  ~NewLockFile() { Drop(); }

  // Makes it the way `*make` says, or a later one where that is not
  // available here. kErrExists where made on the lock's name and a lock
  // file is there.
  SysError Make(int* make) {
    SysError e = MakeFile(make);
    if (!e.Failed() || fd_ >= 0) return e;
    // Nothing can be made in a directory that was removed.
    struct stat directory;
    if (e.code == kErrFileNotFound ||
        (CachedStat(dir_, "", AT_EMPTY_PATH, &directory) == 0 && directory.st_nlink == 0)) {
      return FromErrno(ENOTDIR);
    }
    return e;
  }

 private:
  SysError MakeFile(int* make) {
    if (*make == kUnnamed) {
      fd_ = OpenAt(dir_, ".", O_RDWR | O_TMPFILE);
      // O_NOFOLLOW, O_TMPFILE: some systems answer EINVAL, others EISDIR.
      if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL &&
          errno != ENOENT) {
        return FromErrno(errno);
      }
      if (fd_ < 0) *make = kOwnName;
    }
    if (*make == kOwnName) {
      own_ = OwnName(name_, "gvmake");
      fd_ = OpenAt(dir_, own_, O_RDWR | O_CREAT | O_EXCL);
      if (fd_ < 0) {
        own_.clear();
        return FromErrno(errno);
      }
    }
    if (*make == kOnName) {
      // Without permission bits until its record is whole: what tells
      // others that it is being made, not left.
      fd_ = OpenAt(dir_, name_, O_RDWR | O_CREAT | O_EXCL, 0);
      if (fd_ < 0) return FromErrno(ExclusiveCreateError(dir_, name_.c_str(), errno));
      onName_ = true;
      // At once: until it is locked, another run can take it over.
      if (!SetOfdLock(fd_, F_WRLCK)) return LockFailed();
      locked_ = true;
    }
    SysError e = WriteOwnRecord(fd_, 0, text_);
    if (!e.Failed()) e = GiveLockFileAccess(dir_, fd_, &st_, &lockedOut_);
    if (!e.Failed() && !locked_) {
      if (!SetOfdLock(fd_, F_WRLCK)) return LockFailed();
      locked_ = true;
    }
    return e;
  }


 public:
  // Gives it the lock's name: kErrExists where a lock file is there (then
  // that one is used), kErrInvalid where this way of making it cannot
  // give it a name here and `*make` is the next.
  SysError Name(int* make) {
    if (onName_) return SysError::None();
    int err = 0;
    if (own_.empty()) {
      char self[48];
      (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
      if (::linkat(AT_FDCWD, self, dir_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) err = errno;
      // Without /proc, or with a file system that links no unnamed file.
      if (err == ENOENT || err == EPERM || err == EOPNOTSUPP || err == EINVAL) {
        *make = kOwnName;
        return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
      }
    } else {
      // A rename that replaces nothing names it as exclusively as a link
      // does, and leaves no own name to remove: on a file server, two
      // round trips fewer. A link where the server has no such rename.
      if (::renameat2(dir_, own_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        own_.clear();
      } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        err = errno;
      } else if (::linkat(dir_, own_.c_str(), dir_, name_.c_str(), 0) != 0) {
        err = errno;
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
          *make = kOnName;
          return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
        }
      }
    }
    if (err != 0) return FromErrno(err);
    return SysError::None();
  }

  // Swaps it, under its own name, with the file at the lock's name.
  SysError ExchangeWithName() {
    if (::renameat2(dir_, own_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) != 0) {
      return FromErrno(errno);
    }
    return SysError::None();
  }

  // Hands its descriptor over, and its own name goes: the lock's name
  // leads to it now.
  int Release() {
    if (!own_.empty()) (void)::unlinkat(dir_, own_.c_str(), 0);
    own_.clear();
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  const std::string& own() const { return own_; }
  std::size_t beatAt() const { return LockBeatOffset(text_); }
  const struct stat& st() const { return st_; }
  const std::string& lockedOut() const { return lockedOut_; }

 private:
  SysError LockFailed() {
    int err = errno;
    // Another run took it over between our making and our lock: theirs now.
    if (onName_ && (err == EAGAIN || err == EACCES)) {
      onName_ = false;
      return Busy();
    }
    return FromErrno(err);
  }

  void Drop() {
    if (fd_ < 0) return;
    // Closed before its name goes: nobody else uses a name of the run's
    // own, and clients in user space hide a file removed while open under
    // a name of their own (sshfs) or refuse to remove it (smbnetfs).
    if (!own_.empty()) {
      ::close(fd_);
      fd_ = -1;
      (void)UnlinkOnceFree(dir_, own_);
      return;
    }
    // On the lock's name: only while it is ours, which the lock says; the
    // name that leads to the very file locked is, whether or not its record
    // was written whole before the failure.
    struct stat made;
    if (onName_ && locked_ && CachedStat(fd_, "", AT_EMPTY_PATH, &made) == 0 &&
        NameLeadsToOurs(dir_, name_, made)) {
      (void)::unlinkat(dir_, name_.c_str(), 0);
    } else if (onName_ && !locked_) {
      // Made but never locked: empty, and nobody's, where it is still the
      // file made.
      struct stat mine;
      struct stat there;
      if (CachedStat(fd_, "", AT_EMPTY_PATH, &mine) == 0 && mine.st_size == 0 &&
          ::fstatat(dir_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          there.st_ino == mine.st_ino && there.st_dev == mine.st_dev) {
        (void)::unlinkat(dir_, name_.c_str(), 0);
      }
    }
    ::close(fd_);
    fd_ = -1;
  }

  int dir_;
  std::string name_;
  const std::string& text_;  // the record it gets
  std::string own_;          // its own name, while it has one
  int fd_ = -1;
  struct stat st_ = {};   // the file made
  std::string lockedOut_;
  bool onName_ = false;  // made at the lock's name itself
  bool locked_ = false;
};

// Whether the system's table of locks shows a write lock on the file
// `st`, where that table can tell: on a local file system, whose every
// lock this kernel knows. False in `*known` elsewhere.
bool WriteLockedHere(int dir, const struct stat& st, bool* known) {
  *known = false;
  struct statfs fs = {};
  if (::fstatfs(dir, &fs) != 0) return true;
  // Btrfs gives its subvolumes device numbers of their own, which the
  // table does not show.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case RAMFS_MAGIC:
      break;
    default:
      return true;
  }
  std::ifstream table("/proc/locks");
  if (!table) return true;
  *known = true;
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    bool write = false;
    for (std::string word; words >> word;) {
      if (word == "WRITE") write = true;
      unsigned major = 0;
      unsigned minor = 0;
      unsigned long long inode = 0;
      char c1 = 0;
      char c2 = 0;
      std::istringstream dev(word);
      if (std::count(word.begin(), word.end(), ':') == 2 &&
          (dev >> std::hex >> major >> c1 >> minor >> c2 >> std::dec >> inode) && c1 == ':' &&
          c2 == ':') {
        if (write && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
            inode == st.st_ino) {
          return true;
        }
        break;
      }
    }
  }
  return false;
}

enum class Next { kDone, kAgain };

struct Try {
  int dir;
  int held;
  const std::string& name;
  PosixLockPlace* place;
  std::unique_ptr<Lock>* lock;
};

// Whether this run's lock reaches every run that shares the directory,
// asked once a directory.
bool OwnReaches(const Try& t) {
  if (t.place->reaches < 0) t.place->reaches = LockReachesAll(t.dir) ? 1 : 0;
  return t.place->reaches == 1;
}

const std::string& OwnTextFor(const Try& t) { return OwnText(OwnReaches(t)); }

// A new lock of the file `fd` at the name, its heartbeat going.
void Hold(const Try& t, int fd, const struct stat& st, std::size_t beatAt,
          const std::string& lockedOut = "") {
  auto lock = std::make_unique<PosixLock>(t.held, t.name, fd, st, t.place->times.bound, lockedOut);
  lock->Start(t.place->times.period, beatAt, OwnReaches(t));
  *t.lock = std::move(lock);
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Next TryOnce(const Try& t, SysError* result);

// Replaces the leftover `judged` at the lock's name, which no run holds
// (a read lock of this run's on `judgedFd` keeps it so, where it could be
// opened; else the table of locks said so): this run's new lock file takes
// its place in one swap, and the one swapped out must be the one judged,
// or it goes back. Runs that replace one leftover at once would swap each
// other's files about, and a swap back could then put the wrong file at the
// name: each first takes a lock of its own for replacing, on a lock file
// of the same kind beside it, which is never replaced itself.
Next Replace(const Try& t, const struct stat& judged, int judgedFd, SysError* result) {
  std::unique_ptr<Lock> replacing;
  {
    const int held = ::fcntl(t.dir, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
      *result = FromErrno(errno);
      return Next::kDone;
    }
    PosixLockPlace place;
    place.make = t.place->make;
    place.mayReplace = false;
    place.times = t.place->times;
    place.reaches = t.place->reaches;
    const std::string name = t.name + ".gvswap";
    const Try claim{t.dir, held, name, &place, &replacing};
    SysError e = Busy();
    for (int look = 0; look < kLooks && TryOnce(claim, &e) == Next::kAgain; ++look) {
    }
    if (e.Failed()) {
      ::close(held);
      *result = e;
      return Next::kDone;
    }
  }
  int make = kOwnName;
  NewLockFile made(t.dir, t.name, OwnTextFor(t));
  SysError e = made.Make(&make);
  if (e.Failed()) {
    *result = e;
    return Next::kDone;
  }
  e = made.ExchangeWithName();
  if (e.Failed()) {
    // Gone meanwhile: make a new one.
    if (e.code == kErrFileNotFound) return Next::kAgain;
    // A sticky directory, or one this run may not write: it stays, and the
    // run waits as for a run that holds it.
    t.place->mayReplace = false;
    *result = Busy();
    return Next::kDone;
  }
  struct stat out;
  bool known = true;
  const bool judgedOut = ::fstatat(t.dir, made.own().c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
                         SameInode(out, judged);
  // Where no read lock of ours kept runs off it, one may have taken it
  // between the look and the swap.
  if (!judgedOut || (judgedFd < 0 && (WriteLockedHere(t.dir, judged, &known) || !known))) {
    (void)made.ExchangeWithName();
    *result = Busy();
    return Next::kDone;
  }
  // Somebody's file linked at the lock's name: it goes back, untouched.
  if (out.st_nlink > 1) {
    (void)made.ExchangeWithName();
    *result = HasOtherNames();
    return Next::kDone;
  }
  // Ours is at the lock's name; the leftover, at our own name, goes with
  // that name.
  const struct stat st = made.st();
  const std::string lockedOut = made.lockedOut();
  const std::size_t beatAt = made.beatAt();
  Hold(t, made.Release(), st, beatAt, lockedOut);
  *result = SysError::None();
  return Next::kDone;
}

// What a lock file that this run may not read shows of itself, judged as
// its content: what a run killed as it made it on its name (no permission
// bits yet) leaves, or another account's. Its number is left out, which
// some clients give each name anew.
std::string VisibleContent(const struct stat& st) {
  return "unreadable " + std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
         std::to_string(st.st_uid);
}

Next JudgeByRecord(const Try& t, const LockRecord& record, RecordKind kind,
                   const std::string& content, SysError* result, bool unreadable);

// The lock file at the name that this run may not open for writing: a
// leftover of another account (or of a time when its group or list was
// another), or one a run of such an account holds.
Next Unopenable(const Try& t, SysError* result) {
  *result = Busy();
  struct stat judged;
  if (::fstatat(t.dir, t.name.c_str(), &judged, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Next::kAgain : Next::kDone;
  }
  if (!S_ISREG(judged.st_mode)) {
    *result = NotALockFile("not a regular file, so not a lock file");
    return Next::kDone;
  }
  if (!t.place->mayReplace) return Next::kDone;
  // Its record cannot be read, and where this run's lock does not reach, no
  // lock tells that nobody holds it: it is judged by what it shows of
  // itself, as a record is, and goes once that stood still for the bound.
  if (!OwnReaches(t)) return JudgeByRecord(t, {}, RecordKind::kShort, VisibleContent(judged),
                                           result, true);
  int fd = OpenAt(t.dir, t.name, O_RDONLY);
  if (fd >= 0) {
    struct stat opened;
    Next next = Next::kDone;
    // Granted only while no run holds its lock, and no run can take it
    // while ours lasts; readers' read locks do not stand in its way.
    if (CachedStat(fd, "", AT_EMPTY_PATH, &opened) == 0 && SameInode(opened, judged) &&
        SetOfdLock(fd, F_RDLCK)) {
      next = Replace(t, judged, fd, result);
    } else if (errno == ENOLCK) {
      *result = FromErrno(ENOLCK);
    }
    ::close(fd);
    return next;
  }
  if (errno == ENOENT) return Next::kAgain;
  bool known = false;
  if (WriteLockedHere(t.dir, judged, &known) || !known) return Next::kDone;
  return Replace(t, judged, -1, result);
}

// Renames `from` to `to` in `dir` where nothing is at `to`: false, with
// errno, where something is or the rename fails.
bool RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  NoReplaceWays ways;
  bool oldNameStays = false;
  return RenameOntoNoName(dir, from.c_str(), dir, to.c_str(), &ways, &oldNameStays) == 0 ||
         oldNameStays;
}

// Takes over the lock file at the name, judged stale as holding `judged`:
// only by moving it to a name of this run's own and finding there exactly
// what was judged; it then goes, and a new one is made the usual way. One
// that holds anything else (its holder refreshed it meanwhile) goes back,
// replacing nothing, and is held. A lock file is never removed from the
// lock's name, which another run could have made anew meanwhile: of runs
// that take one over at once, only one's rename finds it.
Next TakeOver(const Try& t, const std::string& judged, SysError* result,
              bool unreadable = false) {
  *result = Busy();
  if (t.place->times.beforeTakeover) t.place->times.beforeTakeover();
  const std::string own = OwnName(t.name, "gvstale");
  int moved = ::renameat2(t.dir, t.name.c_str(), t.dir, own.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // The own name is nobody else's: a plain rename, where nothing is there.
    struct stat there;
    if (::fstatat(t.dir, own.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      (void)::unlinkat(t.dir, own.c_str(), 0);
    }
    moved = ::renameat(t.dir, t.name.c_str(), t.dir, own.c_str());
  }
  if (moved != 0) {
    const int err = errno;
    if (err == ENOENT) {
      t.place->foundOne = false;
      t.place->watching = false;
      return Next::kAgain;
    }
    // A sticky directory, or one this run may not write: it stays held.
    if (err == EACCES || err == EPERM || err == EROFS || err == EEXIST) return Next::kDone;
    *result = FromErrno(err);
    return Next::kDone;
  }
  std::string there;
  LockRecord record;
  struct stat st = {};
  bool same = false;
  if (unreadable) {
    same = ::fstatat(t.dir, own.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           VisibleContent(st) == judged;
  } else {
    const int fd = OpenAt(t.dir, own, O_RDONLY);
    if (fd >= 0) {
      (void)ReadRecord(fd, &record, &there);
      same = there == judged && CachedStat(fd, "", AT_EMPTY_PATH, &st) == 0;
      ::close(fd);
    }
  }
  if (!same || st.st_nlink > 1) {
    // Back where it was, untouched; where a new one is there by now, its
    // holder has lost the lock anyway, and the moved file guards nothing.
    if (!RenameNoReplace(t.dir, own, t.name)) (void)::unlinkat(t.dir, own.c_str(), 0);
    if (same) *result = HasOtherNames();
    return Next::kDone;
  }
  (void)UnlinkOnceFree(t.dir, own);
  t.place->foundOne = false;
  t.place->watching = false;
  return Next::kAgain;
}

// Judges the lock file at the name by its record (`kind`, `record`) and
// all it holds (`content`): stale on the maker's own machine once its
// process is gone; elsewhere, and where the record cannot say, once its
// content has stood still for the bound. A stale one is taken over.
Next JudgeByRecord(const Try& t, const LockRecord& record, RecordKind kind,
                   const std::string& content, SysError* result, bool unreadable) {
  PosixLockPlace& place = *t.place;
  *result = Busy();
  bool stale = false;
  // Only a run whose /proc is its own PID namespace's knows its start and
  // can look at that namespace's processes.
  const LockRecord& own = OwnRecord();
  if (kind == RecordKind::kWhole && !record.start.empty() && !own.start.empty() &&
      SameMachine(record, own)) {
    place.watching = false;
    stale = !ProcessLives(record.pid, record.start);
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (!place.watching) {
      place.watch.Forget();
      place.watchStarted = now;
    }
    place.watching = true;
    stale = place.watch.StoodStill(content, place.times.bound);
    // Each look costs a file server an open and a read: a few a period.
    place.nextLook = now + place.times.period / 4;
  }
  return stale ? TakeOver(t, content, result, unreadable) : Next::kDone;
}

// Uses the lock file at the name: locked, it gets this run's record, and
// the name must then lead to a file that carries it.
Next UseExisting(const Try& t, SysError* result) {
  int fd = OpenAt(t.dir, t.name, O_RDWR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      t.place->foundOne = false;
      return Next::kAgain;
    }
    if (err == EACCES || err == EPERM) return Unopenable(t, result);
    if (err == ELOOP) {
      *result = NotALockFile("a symbolic link, not a lock file");
    } else if (err == ENXIO || err == EWOULDBLOCK) {
      *result = NotALockFile("not a regular file, so not a lock file");
    } else {
      *result = FromErrno(err);
    }
    return Next::kDone;
  }
  auto done = [&](SysError e) {
    ::close(fd);
    *result = std::move(e);
    return Next::kDone;
  };
  struct stat st;
  if (CachedStat(fd, "", AT_EMPTY_PATH, &st) != 0) return done(FromErrno(errno));
  if (!S_ISREG(st.st_mode)) return done(NotALockFile("not a regular file, so not a lock file"));
  LockRecord record;
  std::string content;
  const RecordKind kind = ReadRecord(fd, &record, &content);
  if (kind == RecordKind::kForeign) return done(NotALockFile("not a lock file of gvmenu's"));
  // Its lock tells only where both its maker's lock and this run's reach
  // every run there. A record still being written does not say: one made
  // on the lock's name has no permission bits until it is whole, and a
  // short one with them is an earlier build's, which locked before it wrote.
  const bool beingMade = kind != RecordKind::kWhole && (st.st_mode & 07777) == 0;
  if ((kind == RecordKind::kWhole && !RecordReaches(record)) || beingMade || !OwnReaches(t)) {
    // Held on this machine, by a run's write lock: nothing to judge.
    if (!SetOfdLock(fd, F_WRLCK) && (errno == EAGAIN || errno == EACCES) &&
        !SetOfdLock(fd, F_RDLCK)) {
      return done(Busy());
    }
    ::close(fd);
    return JudgeByRecord(t, record, kind, content, result, false);
  }
  t.place->watching = false;
  if (!SetOfdLock(fd, F_WRLCK)) {
    const int err = errno;
    if (err != EAGAIN && err != EACCES) return done(FromErrno(err));
    // Held: by a run, whose lock is a write lock, or only by readers, who
    // hold no run's lock and so stop nobody.
    struct stat judged = st;
    if (!t.place->mayReplace || !SetOfdLock(fd, F_RDLCK)) return done(Busy());
    Next next = Replace(t, judged, fd, result);
    ::close(fd);
    return next;
  }
  // A file with other names is somebody's, linked at the lock's name: no
  // run of ours gives its lock file another name but while it holds it
  // locked. Judged now that it is locked, so that a run that let go this
  // instant is not taken for it. (Clients that give each name its own
  // file show one link, and the file is taken as before.)
  struct stat locked;
  if (CachedStat(fd, "", AT_EMPTY_PATH, &locked) != 0) return done(FromErrno(errno));
  if (locked.st_nlink > 1) return done(HasOtherNames());
  // A leftover, or the file of a run that let go this instant (and has
  // removed its name by now): taken over with this run's record, and only
  // the file the name leads to then is the lock.
  const std::string& text = OwnTextFor(t);
  SysError e = WriteOwnRecord(fd, st.st_size, text);
  if (e.Failed()) return done(e);
  if (!NameLeadsToOurs(t.dir, t.name, st)) {
    ::close(fd);
    return Next::kAgain;
  }
  Hold(t, fd, st, LockBeatOffset(text));
  *result = SysError::None();
  return Next::kDone;
}

Next TryOnce(const Try& t, SysError* result) {
  // Where the last try met a lock file, it is most likely there still.
  if (t.place->foundOne && t.place->watching &&
      std::chrono::steady_clock::now() < t.place->nextLook) {
    *result = Busy();
    return Next::kDone;
  }
  if (t.place->foundOne) return UseExisting(t, result);
  NewLockFile made(t.dir, t.name, OwnTextFor(t));
  SysError e = made.Make(&t.place->make);
  if (e.code == kErrExists && t.place->make == kOnName) {
    t.place->foundOne = true;
    return Next::kAgain;
  }
  if (e.Failed()) {
    *result = e;
    return Next::kDone;
  }
  e = made.Name(&t.place->make);
  if (e.code == kErrInvalid) return Next::kAgain;
  if (e.code == kErrExists) {
    t.place->foundOne = true;
    return Next::kAgain;
  }
  if (e.Failed()) {
    *result = e;
    return Next::kDone;
  }
  const struct stat st = made.st();
  const std::string lockedOut = made.lockedOut();
  const std::size_t beatAt = made.beatAt();
  Hold(t, made.Release(), st, beatAt, lockedOut);
  *result = SysError::None();
  return Next::kDone;
}

}  // namespace

SysError TakePosixLock(int dir, int held, const std::string& name, PosixLockPlace* place,
                       std::unique_ptr<Lock>* lock) {
  Try t{dir, held, name, place, lock};
  for (int look = 0; look < kLooks; ++look) {
    SysError result;
    if (TryOnce(t, &result) == Next::kDone) {
      if (result.code == kErrBusy) place->foundOne = true;
      return result;
    }
  }
  return Busy();
}

}  // namespace gv
