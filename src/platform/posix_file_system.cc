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
#include "platform/posix_directory.h"
#include "platform/posix_file.h"
#include "platform/system.h"

namespace gv {

namespace {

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

SysError OpenFile(const std::string& path, int flags, mode_t mode, std::unique_ptr<File>* file) {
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
  *file = std::make_unique<PosixFile>(fd);
  return SysError::None();
}

}  // namespace

ProbeResult PosixFileSystem::ProbeWritable(const std::string& path) {
  // "acad.mnu/" names a directory or nothing, never the file acad.mnu.
  if (!path.empty() && path.back() == '/') return {SysError::Of(kErrAccessDenied, "not a file")};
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

bool PosixFileSystem::IsSuperUser() const { return ::geteuid() == 0; }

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
  return OpenFile(path, O_RDONLY | O_NONBLOCK, 0, file);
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

SysError PosixFileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir) {
  return OpenPosixDirectory(path, dir);
}

SysError PosixFileSystem::LinkFile(File& file, const std::string& to) {
  std::unique_ptr<Directory> dir;
  SysError e = OpenPosixDirectory(DirName(to), &dir);
  return e.Failed() ? e : dir->LinkFile(file, BaseName(to));
}

SysError PosixFileSystem::TryTurn(const std::string& path, std::unique_ptr<Turn>* turn) {
  std::unique_ptr<Directory> dir;
  SysError e = OpenPosixDirectory(DirName(path), &dir);
  return e.Failed() ? e : dir->TryTurn(BaseName(path), turn);
}

SysError PosixFileSystem::SyncDirectory(const std::string& directory) {
  std::unique_ptr<File> dir;
  SysError e = OpenFile(directory, O_RDONLY | O_DIRECTORY, 0, &dir);
  if (e.Failed()) return e;
  e = dir->Sync();
  SysError c = dir->Close();
  return e.Failed() ? e : c;
}

}  // namespace gv
