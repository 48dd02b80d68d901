// An open file of Windows.
#ifndef GVMENU_PLATFORM_WIN32_FILE_H_
#define GVMENU_PLATFORM_WIN32_FILE_H_

#include <windows.h>

#include <string>

#include "platform/file_system.h"

namespace gv {

class Win32File : public File {
 public:
  struct Reopen {
    std::wstring name;
    DWORD access = 0;
    DWORD lockWaitMs = 0;
  };
  Win32File(HANDLE handle, Reopen reopen) : handle_(handle), reopen_(std::move(reopen)) {}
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
  SysError Lock(bool wait) override;
  SysError SetMode(std::uint32_t mode) override;
  SysError SetOwner(std::uint32_t, std::uint32_t) override { return SysError::None(); }
  AttributeCopy CopyAttributesFrom(File& from) override;

  // INVALID_HANDLE_VALUE once closed.
  HANDLE Handle() const { return handle_; }

 private:
  SysError Taken(DWORD got);

  HANDLE handle_;
  Reopen reopen_;
  HANDLE mutex_ = nullptr;
  bool locked_ = false;
};

// What the open `handle` is. `followed`: whether it was opened through any
// symbolic link at its name; where not, a link is described, not the file
// it leads to.
SysError InfoOf(HANDLE handle, bool followed, FileInfo* info);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_FILE_H_
