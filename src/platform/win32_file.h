// An open file of Windows, and the calls that open and describe files by
// name.
#ifndef GVMENU_PLATFORM_WIN32_FILE_H_
#define GVMENU_PLATFORM_WIN32_FILE_H_

#include <windows.h>

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/win32_security.h"

namespace gv {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An indexer or a virus scanner may hold a file for a moment: a call that
// meets one is tried again for about a second.
bool HeldForAMoment(DWORD error, bool accessDeniedToo);
template <typename Call>
bool Retrying(Call call, bool accessDeniedToo) {
  for (int i = 1;; ++i) {
    if (call()) return true;
    if (i == 20 || !HeldForAMoment(GetLastError(), accessDeniedToo)) return false;
    Sleep(50);
  }
}

class Win32File : public File {
 public:
  // `keepProtection`: the file's protection is read before it is closed,
  // so that it can still be given to another file afterwards.
  Win32File(HANDLE handle, bool keepProtection)
      : handle_(handle), keepProtection_(keepProtection) {}
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;
  ~Win32File() override;

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override;
  SysError Write(const unsigned char* data, std::size_t size) override;
  SysError Seek(std::uint64_t offset) override;
  SysError Sync() override;
  SysError Close() override;
  SysError Info(FileInfo* info) override;
  SysError Truncate() override;
  SysError SetMode(std::uint32_t mode) override;
  SysError MayWrite() override;
  // Windows has no group to keep, and the owner goes with the protection.
  SysError SetOwner(std::uint32_t, std::uint32_t) override { return SysError::None(); }
  AttributeCopy CopyAttributesFrom(File& from) override;

  // INVALID_HANDLE_VALUE once closed.
  HANDLE Handle() const { return handle_; }

 private:
  // What the file was protected by: read now, or as it was read at its
  // close.
  Protection ProtectionNow() const;

  HANDLE handle_;
  bool keepProtection_;
  bool protectionKept_ = false;
  Protection kept_;
};

// What the open `handle` is. `followed`: whether it was opened through any
// symbolic link at its name; where not, a link is described, not the file
// it leads to.
SysError InfoOf(HANDLE handle, bool followed, FileInfo* info);

// Opens the exact name `path` (tried again while another program holds it
// for a moment).
SysError OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags, HANDLE* handle);
SysError OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags, std::unique_ptr<File>* file);
// A new file that nobody else may open for its data while this run holds
// it, renamable all the same; a symbolic link at its name counts as there.
SysError CreateNewFile(const std::string& path, std::unique_ptr<File>* file);
SysError StatPath(const std::string& path, bool followLinks, FileInfo* info);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_H_
