// Failures of the system services, as values: the code the user sees as the
// exit status and a short cause for the message that names the file.
#ifndef GVMENU_PLATFORM_SYS_ERROR_H_
#define GVMENU_PLATFORM_SYS_ERROR_H_

#include <string>

namespace gv {

// The exit-status codes that keep their meaning on every system.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrDiskFull = 101;
// Device and other system errors: one code per cause from here up.
constexpr int kErrIo = 150;
constexpr int kErrNameTooLong = 151;
constexpr int kErrSymlinkLoop = 152;
constexpr int kErrNoDevice = 153;
constexpr int kErrBusy = 154;
constexpr int kErrCrossDevice = 155;
constexpr int kErrNotSeekable = 156;
constexpr int kErrExists = 157;
constexpr int kErrNoMemory = 158;
constexpr int kErrInvalid = 159;
constexpr int kErrOther = 199;
// Ctrl-C ended a wait: the run ends with the interrupt status.
constexpr int kErrInterrupted = 255;

struct [[nodiscard]] SysError {
  int code = 0;       // 0: no failure
  std::string cause;  // "disk full", "access denied", ...

  bool Failed() const { return code != 0; }
  static SysError None() { return {}; }
  static SysError Of(int code, std::string cause) { return {code, std::move(cause)}; }
};

// Maps a system error number to the code and cause above.
SysError FromErrno(int err);

// The cause text a code stands for when no better one is known.
const char* CauseOf(int code);

}  // namespace gv

#endif  // GVMENU_PLATFORM_SYS_ERROR_H_
