#include "platform/win32_file_system.h"

#include <windows.h>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/win32_directory.h"
#include "platform/win32_file.h"
#include "platform/win32_names.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

namespace gv {

namespace {

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// Whether two names are one to Windows, letter case aside.
bool SameName(const std::string& a, const std::string& b) {
  std::wstring x = Widen(a);
  std::wstring y = Widen(b);
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

// The name of the file the open `handle` is, as Windows gives it: behind
// "\\?\", which it keeps, so that nothing of it is taken away again.
SysError FinalName(HANDLE handle, std::string* name) {
  std::wstring wide(MAX_PATH, L'\0');
  DWORD n = 0;
  // Grown until the whole name fits: some systems answer a short buffer
  // with the size needed, some with ERROR_MORE_DATA.
  for (int tries = 0; tries < 8; ++tries) {
    n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 &&
        (GetLastError() == ERROR_MORE_DATA || GetLastError() == ERROR_INSUFFICIENT_BUFFER)) {
      wide.resize(wide.size() * 2);
    } else if (n >= wide.size()) {
      wide.resize(static_cast<std::size_t>(n) + 1);
    } else {
      break;
    }
  }
  if (n == 0) return LastWin32Error();
  wide.resize(n);
  if (!NarrowExactly(wide, name)) return SysError::Of(kErrInvalid, "its name is not valid Unicode");
  return SysError::None();
}

// The name of the file `path` leads to: the file a link at its end ends at,
// and the entry's own name where the one given differs from it only in its
// letters or as a short 8.3 name. `*linked`: a link was followed.
SysError FindEntry(const std::string& path, std::string* found, bool* linked) {
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  // Looked at through a handle, as any program would open it: a pipe or a
  // device reached by another name has no attributes to read by name.
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
  BY_HANDLE_FILE_INFORMATION data;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &data);
  FileInfo own;
  e = !disk || (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0
          ? SysError::Of(kErrAccessDenied, "not a regular file")
          : StatPath(path, false, &own);
  *found = path;
  *linked = !e.Failed() && own.symlink;
  if (*linked) e = FinalName(handle, found);
  CloseHandle(handle);
  if (e.Failed()) return e;
  // A rename onto the name given would change the menu's name. Only where
  // it names the same file: in a folder that tells case apart, "ACAD.MNU"
  // beside "acad.mnu" is another file.
  std::size_t base = BaseNameStart(*found);
  std::wstring wide;
  WIN32_FIND_DATAW entry;
  HANDLE search =
      found->find_first_of("*?", base) == std::string::npos && !WideName(*found, &wide).Failed()
          ? FindFirstFileW(wide.c_str(), &entry)
          : INVALID_HANDLE_VALUE;
  std::string onDisk;
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    FileInfo a;
    FileInfo b;
    if (NarrowExactly(entry.cFileName, &onDisk) && onDisk != found->substr(base) &&
        !StatPath(found->substr(0, base) + onDisk, false, &a).Failed() &&
        !StatPath(*found, false, &b).Failed() && SameFile(a, b)) {
      *found = found->substr(0, base) + onDisk;
    }
  }
  return SysError::None();
}

}  // namespace

std::uint32_t Win32FileSystem::CurrentUser() const { return kThisAccount; }

std::string Win32FileSystem::OwnerName(std::uint32_t owner) const { return gv::OwnerName(owner); }

SysError Win32FileSystem::OpenCurrentDirectory(std::unique_ptr<Directory>* dir) {
  return OpenWin32Directory(".", dir, times_);
}

SysError Win32FileSystem::Walk(const std::string& path, WalkedName* out) {
  *out = WalkedName();
  // A device answers every open; "acad.mnu\" names a directory or nothing.
  if (IsDeviceName(path)) return SysError::Of(kErrAccessDenied, "not a regular file");
  if (EndsInSeparator(path)) return SysError::Of(kErrAccessDenied, "not a file");
  std::string found;
  bool linked = false;
  SysError e = FindEntry(path, &found, &linked);
  if (e.Failed()) return e;
  // Another user's symbolic link is followed only to a file of hers (one
  // of this run's user's, or of nobody's, anywhere): otherwise anybody who
  // may write the menu's folder could have a colleague's run rewrite a
  // file she may not write herself. Every link on the way counts, folders
  // included: a link of hers to another user's folder leads there as well.
  for (std::string at = path; !at.empty() && at != "." && at != DirName(at); at = DirName(at)) {
    FileInfo link;
    FileInfo led;
    if (StatPath(at, false, &link).Failed() || !link.symlink) continue;
    if (link.owner == CurrentUser() || link.owner == 0) continue;
    if (!StatPath(at, true, &led).Failed() && led.owner == link.owner) continue;
    out->bound = true;
    out->boundOwner = link.owner;
    out->boundLink = at;
    return SysError::Of(kErrAccessDenied, "a symbolic link of another user");
  }
  std::unique_ptr<Directory> dir;
  e = OpenWin32Directory(DirName(found), &dir, times_);
  if (e.Failed()) return e;
  FileInfo info;
  const std::string entry = BaseName(found);
  // A folder at the end is described, as any other file that is no menu
  // is, for the caller to refuse.
  e = dir->Stat(entry, &info);
  if (e.Failed()) return e;
  out->dir = std::move(dir);
  out->entry = entry;
  // Without a link the name as typed, but for the entry's spelling.
  out->where = out->dir->Path();
  out->info = info;
  out->linked = linked;
  return SysError::None();
}

SysError Win32FileSystem::Reconfirm(const std::string& path, const WalkedName& walked) {
  // Whatever Windows made of the name on the way, it must still lead to the
  // file the walk found: a name that lost a trailing dot, say, would lead
  // to another.
  FileInfo wanted;
  SysError e = StatPath(path, true, &wanted);
  if (e.code == kErrFileNotFound || e.code == kErrPathNotFound) return Busy();
  if (e.Failed()) return e;
  FileInfo there;
  if (!walked.dir) return Busy();
  if (!walked.dir->Stat(walked.entry, &there).Failed() && SameFile(wanted, there)) {
    return SysError::None();
  }
  // Somebody changed a name since the walk, and the run walks again; or a
  // walk made now ends where the first did, and the name leads elsewhere
  // whenever it is walked.
  WalkedName again;
  FileInfo first;
  FileInfo second;
  if (Walk(path, &again).Failed() || !SameName(again.dir->Path(), walked.dir->Path()) ||
      !SameName(again.entry, walked.entry) || walked.dir->Info(&first).Failed() ||
      again.dir->Info(&second).Failed() || !SameFile(first, second)) {
    return Busy();
  }
  return SysError::Of(kErrInvalid, "the name its links lead to leads to another file");
}

std::string Win32FileSystem::CurrentDirectory() const {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  DWORD got = GetCurrentDirectoryW(size, name.data());
  if (got == 0 || got >= size) return "";
  name.resize(got);
  return Narrow(name);
}

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace gv
