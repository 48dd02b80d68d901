#include "platform/win32_directory.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/path.h"
#include "platform/win32_file.h"
#include "platform/win32_names.h"
#include "platform/win32_text.h"
#include "platform/win32_lock.h"
#include "platform/win32_security.h"

namespace gv {

namespace {

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

SysError LinkPath(const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  SysError e = WideName(from, &source);
  if (!e.Failed()) e = WideName(to, &target);
  if (e.Failed()) return e;
  if (!CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return LastWin32Error();
  return SysError::None();
}

// Without `replace`, a file at `to` refuses the rename: nothing is replaced.
SysError RenamePath(const std::string& from, const std::string& to, bool replace = true) {
  std::wstring source;
  std::wstring target;
  SysError e = WideName(from, &source);
  if (!e.Failed()) e = WideName(to, &target);
  if (e.Failed()) return e;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  bool moved =
      Retrying([&] { return MoveFileExW(source.c_str(), target.c_str(), flags) != 0; }, true);
  return moved ? SysError::None() : LastWin32Error();
}

SysError RemovePath(const std::string& path) {
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  bool removed = Retrying([&] { return DeleteFileW(name.c_str()) != 0; }, true);
  return removed ? SysError::None() : LastWin32Error();
}

// Whether the open `handle` is a symbolic link or a junction, which lead
// elsewhere; other reparse points (deduplicated, compressed or cloud files)
// are files like any other, whose data a filter gives only to an open that
// does not stop at the reparse point.
bool IsLink(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& data) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// `handle` again, for `access` and without stopping at a reparse point: the
// very file found, whatever its name names by now.
SysError ReOpen(HANDLE handle, DWORD access, DWORD share, DWORD flags, HANDLE* again) {
  bool opened = Retrying(
      [&] {
        *again = ReOpenFile(handle, access, share, flags);
        return *again != INVALID_HANDLE_VALUE;
      },
      false);
  return opened ? SysError::None() : LastWin32Error();
}

// The part of the test that a file may be updated that a look makes: it
// must be a file on a disk, no directory. Nothing is opened for writing;
// whether the run may write it is asked of the open file once it must
// (Win32File::MayWrite).
SysError ProbePath(const std::string& path) {
  // A device answers every open; "acad.mnu\" names a directory or nothing.
  if (IsDeviceName(path)) return SysError::Of(kErrAccessDenied, "not a regular file");
  if (EndsInSeparator(path)) return SysError::Of(kErrAccessDenied, "not a file");
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  // Looked at through a handle first: a pipe or a device reached by another
  // name has no attributes to read by name. The handle is what is judged.
  HANDLE look = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look == INVALID_HANDLE_VALUE) return LastWin32Error();
  auto refuse = [look](const char* cause) {
    CloseHandle(look);
    return SysError::Of(kErrAccessDenied, cause);
  };
  BY_HANDLE_FILE_INFORMATION data;
  bool disk = GetFileType(look) == FILE_TYPE_DISK && GetFileInformationByHandle(look, &data);
  if (!disk || (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 || IsLink(look, data)) {
    return refuse("not a regular file");
  }
  DWORD attributes = data.dwFileAttributes;
  CloseHandle(look);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return SysError::Of(kErrAccessDenied, "is a directory");
  }
  return SysError::None();
}

// By default nobody may write it while the run reads it. Its names may go,
// so that its second name, the new backup, can be renamed onto the
// backup's.
SysError OpenReadPath(const std::string& path, std::unique_ptr<File>* file,
                      DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  SysError e = OpenHandle(path, GENERIC_READ, kShare, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, &handle);
  if (e.Failed()) return e;
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) {
    e = LastWin32Error();
    CloseHandle(handle);
    return e;
  }
  if (IsLink(handle, data)) {
    CloseHandle(handle);
    // As a POSIX open that follows no link says it: a link put in the
    // file's place since the name was walked, which is walked again.
    return SysError::Of(kErrSymlinkLoop, CauseOf(kErrSymlinkLoop));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE past = INVALID_HANDLE_VALUE;
    e = ReOpen(handle, GENERIC_READ, kShare, FILE_FLAG_SEQUENTIAL_SCAN, &past);
    CloseHandle(handle);
    if (e.Failed()) return e;
    handle = past;
  }
  // The menu's protection goes to the new text, also after the menu had to
  // be closed for the rename.
  *file = std::make_unique<Win32File>(handle, true);
  return SysError::None();
}

// A second name `name` in the directory `dir` for the open `file` itself.
SysError LinkOpenFile(HANDLE dir, File& file, const std::string& name) {
  auto* open = dynamic_cast<Win32File*>(&file);
  std::wstring wide;
  if (open == nullptr || open->Handle() == INVALID_HANDLE_VALUE) {
    return SysError::Of(kErrInvalid, CauseOf(kErrInvalid));
  }
  SysError e = WideName(name, &wide);
  if (e.Failed()) return e;
  std::vector<BYTE> buffer(sizeof(FILE_LINK_INFORMATION) + wide.size() * sizeof(wchar_t));
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = dir;
  link->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::memcpy(link->FileName, wide.data(), link->FileNameLength);
  auto linkFrom = [&](HANDLE from) {
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(from, &io, link, static_cast<ULONG>(buffer.size()),
                                FileLinkInformation);
  };
  NTSTATUS status = linkFrom(open->Handle());
  if (status == static_cast<NTSTATUS>(0xC0000022)) {  // access denied
    // The file itself, opened again for what a link needs.
    HANDLE again = ReOpenFile(open->Handle(), FILE_WRITE_ATTRIBUTES, kShareAll, 0);
    if (again == INVALID_HANDLE_VALUE) return LastWin32Error();
    status = linkFrom(again);
    CloseHandle(again);
  }
  if (status < 0) return FromWin32(RtlNtStatusToDosError(status));
  return SysError::None();
}

// Each call names the entry by the directory's name: the directory itself
// is held open without sharing deletion, so nobody can rename it meanwhile.
class Win32Directory : public Directory {
 public:
  Win32Directory(HANDLE handle, std::string path, const LockTimes& times)
      : handle_(handle), path_(std::move(path)) {
    lockPlace_.times = times;
  }
  Win32Directory(const Win32Directory&) = delete;
  Win32Directory& operator=(const Win32Directory&) = delete;
  ~Win32Directory() override { CloseHandle(handle_); }

  const std::string& Path() const override { return path_; }

  SysError Info(FileInfo* info) override {
    // The held handle may not read the owner; a second one of the same
    // directory may.
    HANDLE look = ReOpenFile(handle_, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                             FILE_FLAG_BACKUP_SEMANTICS);
    SysError e = InfoOf(look != INVALID_HANDLE_VALUE ? look : handle_, true, info);
    if (look != INVALID_HANDLE_VALUE) CloseHandle(look);
    if (!e.Failed()) info->directory = true;
    return e;
  }

  SysError Stat(const std::string& name, FileInfo* info) override {
    return StatPath(At(name), false, info);
  }

  SysError OpenRead(const std::string& name, std::unique_ptr<File>* file) override {
    return OpenReadPath(At(name), file);
  }

  SysError OpenToLook(const std::string& name, const FileInfo& walked, bool update,
                      std::unique_ptr<File>* file) override {
    if (update) {
      SysError probe = ProbePath(At(name));
      if (probe.Failed()) return probe;
    }
    // Shared for everything, so that a run that replaces the menu
    // meanwhile is never refused; what is read is the file opened, whole.
    SysError e = OpenReadPath(At(name), file, kShareAll);
    if (e.Failed()) return e;
    FileInfo now;
    e = (*file)->Info(&now);
    if (!e.Failed() && !SameFile(now, walked)) e = FromWin32(ERROR_FILE_NOT_FOUND);
    if (e.Failed()) file->reset();
    return e;
  }

  // A run makes its lock file and the backup here. The held handle may not
  // read the DACL; a second one of the same directory may.
  SysError MayWrite() override {
    HANDLE look = ReOpenFile(handle_, READ_CONTROL, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
    if (look == INVALID_HANDLE_VALUE) return SysError::None();
    SysError e = AccessGranted(look, FILE_ADD_FILE);
    CloseHandle(look);
    return e;
  }

  SysError CreateNew(const std::string& name, std::uint32_t /*mode*/,
                     std::unique_ptr<File>* file) override {
    return CreateNewFile(At(name), file);
  }

  SysError Link(const std::string& from, const std::string& to) override {
    return LinkPath(At(from), At(to));
  }

  SysError LinkFile(File& file, const std::string& name) override {
    return LinkOpenFile(handle_, file, name);
  }

  SysError Rename(const std::string& from, Directory& to, const std::string& toName) override {
    return RenamePath(At(from), JoinPath(to.Path(), toName));
  }

  SysError RenameNoReplace(const std::string& from, Directory& to,
                           const std::string& toName) override {
    return RenamePath(At(from), JoinPath(to.Path(), toName), false);
  }

  SysError Remove(const std::string& name) override { return RemovePath(At(name)); }

  SysError Sync() override {
    // Directories cannot be flushed on Windows; renames are made with
    // MOVEFILE_WRITE_THROUGH instead.
    return SysError::None();
  }

  SysError List(std::vector<std::string>* names) override {
    std::wstring pattern;
    SysError e = WideName(At("*"), &pattern);
    if (e.Failed()) return e;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return LastWin32Error();
    names->clear();
    do {
      std::string name;
      // A name that cannot be told exactly is nobody's backup.
      if (!NarrowExactly(entry.cFileName, &name) || name == "." || name == "..") continue;
      names->push_back(std::move(name));
    } while (FindNextFileW(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? SysError::None() : FromWin32(error);
  }

  SysError TryLock(const std::string& name, std::unique_ptr<Lock>* lock) override {
    // Who may open a new lock file is who may add files here.
    std::vector<BYTE> security;
    HANDLE look = ReOpenFile(handle_, READ_CONTROL, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
    if (look != INVALID_HANDLE_VALUE) {
      security = LockFileSecurity(look);
      CloseHandle(look);
    }
    return TryLockAt(At(name), security, &lockPlace_, lock);
  }

  std::chrono::steady_clock::time_point LockWaitEnd() const override {
    if (!lockPlace_.watching) return {};
    return lockPlace_.watchStarted + lockPlace_.times.Wait();
  }

 private:
  std::string At(const std::string& name) const { return JoinPath(path_, name); }

  HANDLE handle_;
  std::string path_;
  Win32LockPlace lockPlace_;  // what tries at locks here learnt
};

}  // namespace

SysError OpenWin32Directory(const std::string& path, std::unique_ptr<Directory>* dir,
                            const LockTimes& times) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  SysError e = OpenHandle(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, &handle);
  // Nothing can be made in a directory that is not there.
  if (e.code == kErrFileNotFound) e = SysError::Of(kErrPathNotFound, CauseOf(kErrPathNotFound));
  if (e.Failed()) return e;
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return SysError::Of(kErrPathNotFound, CauseOf(kErrPathNotFound));
  }
  *dir = std::make_unique<Win32Directory>(handle, path, times);
  return SysError::None();
}

}  // namespace gv
