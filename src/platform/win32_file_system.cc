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

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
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

}  // namespace

std::uint32_t Win32FileSystem::CurrentUser() const { return kThisAccount; }

std::string Win32FileSystem::OwnerName(std::uint32_t owner) const { return gv::OwnerName(owner); }

ProbeResult Win32FileSystem::ProbeWritable(const std::string& path) {
  // A device answers every open; "acad.mnu\" names a directory or nothing.
  if (IsDeviceName(path)) return {SysError::Of(kErrAccessDenied, "not a regular file")};
  if (EndsInSeparator(path)) return {SysError::Of(kErrAccessDenied, "not a file")};
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return {e};
  // Looked at through a handle first: a pipe or a device reached by another
  // name has no attributes to read by name.
  HANDLE look = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) return {LastWin32Error()};
  BY_HANDLE_FILE_INFORMATION data;
  bool disk = GetFileType(look) == FILE_TYPE_DISK && GetFileInformationByHandle(look, &data);
  CloseHandle(look);
  if (!disk || (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return {SysError::Of(kErrAccessDenied, "not a regular file")};
  }
  DWORD attributes = data.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {SysError::Of(kErrAccessDenied, "is a directory")};
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {SysError::Of(kErrAccessDenied, "read-only file")};
  }
  std::unique_ptr<File> file;
  e = OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
               &file);
  if (e.Failed()) return {e};
  return {file->Close(), true};
}

SysError Win32FileSystem::Stat(const std::string& path, bool followLinks, FileInfo* info) {
  return StatPath(path, followLinks, info);
}

SysError Win32FileSystem::ResolveLinks(const std::string& path, std::string* target) {
  FileInfo own;
  SysError e = Stat(path, false, &own);
  if (e.Failed()) return e;
  std::string found = path;
  if (own.symlink) {
    std::wstring name;
    e = WideName(path, &name);
    if (e.Failed()) return e;
    HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
    e = FinalName(handle, &found);
    CloseHandle(handle);
    if (e.Failed()) return e;
  }
  // The entry's own name, where it differs from the one given only in its
  // letters or as a short 8.3 name: a rename onto the name given would
  // change the menu's name. Only where it names the same file: in a folder
  // that tells case apart, "ACAD.MNU" beside "acad.mnu" is another file.
  std::size_t base = BaseNameStart(found);
  std::wstring wide;
  WIN32_FIND_DATAW entry;
  HANDLE search =
      found.find_first_of("*?", base) == std::string::npos && !WideName(found, &wide).Failed()
          ? FindFirstFileW(wide.c_str(), &entry)
          : INVALID_HANDLE_VALUE;
  std::string onDisk;
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    FileInfo a;
    FileInfo b;
    if (NarrowExactly(entry.cFileName, &onDisk) && onDisk != found.substr(base) &&
        !Stat(found.substr(0, base) + onDisk, false, &a).Failed() &&
        !Stat(found, false, &b).Failed() && SameFile(a, b)) {
      found = found.substr(0, base) + onDisk;
    }
  }
  // Whatever Windows made of the name on the way, it must still lead to the
  // file the name given leads to: a name that lost a trailing dot, say,
  // would lead to another.
  FileInfo wanted;
  FileInfo reached;
  e = Stat(path, true, &wanted);
  if (e.Failed()) return e;
  if (Stat(found, true, &reached).Failed() || !SameFile(wanted, reached)) {
    return SysError::Of(kErrInvalid, "the name its links lead to leads to another file");
  }
  *target = found;
  return SysError::None();
}

SysError Win32FileSystem::OpenRead(const std::string& path, std::unique_ptr<File>* file) {
  // Nobody may write it while the run reads it. Its names may go, so that
  // its second name, the new backup, can be renamed onto the backup's.
  return OpenFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                  FILE_FLAG_SEQUENTIAL_SCAN, file);
}

SysError Win32FileSystem::CreateNew(const std::string& path, std::uint32_t /*mode*/,
                                    std::unique_ptr<File>* file) {
  return CreateNewFile(path, file);
}

SysError Win32FileSystem::Link(const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  SysError e = WideName(from, &source);
  if (!e.Failed()) e = WideName(to, &target);
  if (e.Failed()) return e;
  if (!CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return LastWin32Error();
  return SysError::None();
}

SysError Win32FileSystem::Rename(const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  SysError e = WideName(from, &source);
  if (!e.Failed()) e = WideName(to, &target);
  if (e.Failed()) return e;
  bool moved = Retrying(
      [&] {
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      true);
  return moved ? SysError::None() : LastWin32Error();
}

SysError Win32FileSystem::Remove(const std::string& path) {
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  bool removed = Retrying([&] { return DeleteFileW(name.c_str()) != 0; }, true);
  return removed ? SysError::None() : LastWin32Error();
}

SysError Win32FileSystem::SyncDirectory(const std::string&) {
  // Directories cannot be flushed on Windows; renames are made with
  // MOVEFILE_WRITE_THROUGH instead.
  return SysError::None();
}

SysError Win32FileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir) {
  return OpenWin32Directory(*this, path, dir);
}

SysError Win32FileSystem::LinkFile(File& file, const std::string& to) {
  std::unique_ptr<Directory> dir;
  SysError e = OpenWin32Directory(*this, DirName(to), &dir);
  if (e.Failed()) return e;
  return dir->LinkFile(file, BaseName(to));
}

SysError Win32FileSystem::TryTurn(const std::string& path, std::unique_ptr<Turn>* turn) {
  return TryTurnAt(path, turn);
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
