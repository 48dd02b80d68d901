// Where the banner and the reports go, and how a Ctrl-C reaches the run.
#ifndef GVMENU_PLATFORM_CONSOLE_H_
#define GVMENU_PLATFORM_CONSOLE_H_

#include <string_view>

#include "platform/sys_error.h"

namespace gv {

// Standard output takes what the user asked for (the banner, the report of
// a run that succeeded, --check's answer, --help); standard error what
// went wrong, so that either can be hidden or read alone.
enum class Stream { kOutput, kErrors };

// How the console ends a line: LF, or CR LF on Windows. For the one line
// said where no console can be had.
extern const char* const kConsoleLineEnd;

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` and the system's line end (LF; CR LF on Windows) to
  // `stream`. A break that is pending afterwards is acted on: "^C" is shown
  // on standard error and the answer is false, and the run must then end
  // with the interrupt status.
  virtual bool WriteLine(Stream stream, std::string_view text) = 0;
  // Writes `text` and the line end, leaving a pending break alone.
  virtual void WriteRaw(Stream stream, std::string_view text) = 0;
  // Acts on a pending break now, as WriteLine would; false if one was.
  virtual bool CheckBreak() = 0;
  // The first write that failed, and to which stream; none while every
  // line went through. Later lines are still tried.
  virtual SysError WriteFailure(Stream* stream) const = 0;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_CONSOLE_H_
