#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "platform/path.h"
#include "platform/posix_attributes.h"
#include "platform/posix_lock.h"
#include "platform/posix_writeback.h"
#include "platform/system.h"

namespace gv {

namespace {

// Written data is handed to the disk every this many bytes, so that the
// sync at the end waits for the last stretch only, not for the whole file.
constexpr std::uint64_t kWritebackStretch = std::uint64_t{8} << 20;

class PosixFile : public File {
 public:
  PosixFile(int fd, std::chrono::milliseconds lockWait) : fd_(fd), lockWait_(lockWait) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override {
    writeback_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return SysError::None();
      }
      if (errno != EINTR) return FromErrno(errno);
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
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    FillInfo(st, info);
    return SysError::None();
  }

  SysError Truncate() override {
    writeback_.reset();
    if (::ftruncate(fd_, 0) != 0) return FromErrno(errno);
    written_ = handedToDisk_ = 0;
    return Seek(0);
  }

  SysError Lock(bool wait) override { return LockWholeFile(fd_, wait, lockWait_); }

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
    info->regular = S_ISREG(st.st_mode);
    info->symlink = S_ISLNK(st.st_mode);
  }

 private:
  int fd_;
  std::chrono::milliseconds lockWait_;
  bool reserved_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t handedToDisk_ = 0;
  std::unique_ptr<Writeback> writeback_;  // from the first stretch written on
};

// ENOENT for a name whose directory is missing is a missing path, not a file.
SysError MissingFileError(const std::string& path) {
  struct stat st;
  std::string dir = DirName(path);
  if (::stat(dir.c_str(), &st) != 0) return FromErrno(errno == ENOENT ? ENOTDIR : errno);
  return FromErrno(ENOENT);
}

SysError Failure(const std::string& path) {
  if (errno == ENOENT) return MissingFileError(path);
  return FromErrno(errno);
}

SysError OpenFile(const std::string& path, int flags, mode_t mode, std::unique_ptr<File>* file,
                  std::chrono::milliseconds lockWait = kLockWait) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Creating a file whose directory is missing (or was deleted) is a path
    // that was not found, however the directory's name looks.
    if (errno == ENOENT && (flags & O_CREAT) != 0) return FromErrno(ENOTDIR);
    return Failure(path);
  }
  // Opened without waiting for a FIFO or a device; reads and writes wait.
  if ((flags & O_NONBLOCK) != 0) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  *file = std::make_unique<PosixFile>(fd, lockWait);
  return SysError::None();
}

}  // namespace

ProbeResult PosixFileSystem::ProbeWritable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {Failure(path)};
  if (S_ISDIR(st.st_mode)) return {FromErrno(EISDIR)};
  if (!S_ISREG(st.st_mode)) return {SysError::Of(kErrAccessDenied, "not a regular file")};
  if ((st.st_mode & 0222) == 0) return {SysError::Of(kErrAccessDenied, "read-only file")};
  std::unique_ptr<File> file;
  SysError e = OpenFile(path, O_RDWR | O_NONBLOCK, 0, &file);
  if (e.Failed()) return {e};
  return {file->Close(), true};
}

std::uint32_t PosixFileSystem::CurrentUser() const { return ::geteuid(); }

std::string PosixFileSystem::CurrentDirectory() const {
  // No bound on the name's length: as long as the kernel will give.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::string name(size, '\0');
    if (::getcwd(name.data(), name.size()) != nullptr) return name.c_str();
    if (errno != ERANGE) break;
  }
  return "";
}

SysError PosixFileSystem::Stat(const std::string& path, bool followLinks, FileInfo* info) {
  struct stat st;
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return Failure(path);
  PosixFile::FillInfo(st, info);
  return SysError::None();
}

SysError PosixFileSystem::ResolveLinks(const std::string& path, std::string* target) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Failure(path);
  if (!S_ISLNK(st.st_mode)) {
    *target = path;
    return SysError::None();
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Failure(path);
  *target = resolved;
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
  return SysError::None();
}

SysError PosixFileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  return OpenFile(path, O_RDONLY, 0, file);
}

SysError PosixFileSystem::OpenUpdate(const std::string& path, std::unique_ptr<File>* file) {
  return OpenFile(path, O_RDWR | O_NONBLOCK, 0, file, lockWait_);
}

SysError PosixFileSystem::OpenOrCreate(const std::string& path, std::uint32_t mode,
                                       std::unique_ptr<File>* file, bool* created) {
  // Created here, or there already: only a file this run made may it
  // remove again when it gives up.
  auto m = static_cast<mode_t>(mode);
  for (int tries = 0; tries < 4; ++tries) {
    SysError e = OpenFile(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, m, file, lockWait_);
    *created = !e.Failed();
    if (e.code != kErrExists) return e;
    e = OpenFile(path, O_RDWR | O_NONBLOCK, 0, file, lockWait_);
    if (e.code != kErrFileNotFound) return e;
  }
  // A link to a file yet to be made: made as the link says.
  *created = false;
  return OpenFile(path, O_RDWR | O_CREAT | O_NONBLOCK, m, file, lockWait_);
}

SysError PosixFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                    std::unique_ptr<File>* file) {
  return OpenFile(path, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode), file);
}

SysError PosixFileSystem::Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  return SysError::None();
}

SysError PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  return SysError::None();
}

SysError PosixFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FromErrno(errno);
  return SysError::None();
}

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<PosixFileSystem>(); }

SysError PosixFileSystem::SyncDirectory(const std::string& directory) {
  std::unique_ptr<File> dir;
  SysError e = OpenFile(directory, O_RDONLY | O_DIRECTORY, 0, &dir);
  if (e.Failed()) return e;
  e = dir->Sync();
  SysError c = dir->Close();
  return e.Failed() ? e : c;
}

}  // namespace gv
