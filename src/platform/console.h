// Where the banner and the reports go, and how a Ctrl-C reaches the run.
#ifndef GVMENU_PLATFORM_CONSOLE_H_
#define GVMENU_PLATFORM_CONSOLE_H_

#include <string_view>

namespace gv {

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` and CR LF. A break that is pending afterwards is acted on:
  // "^C" is shown and the answer is false, and the run must then end with
  // the interrupt status.
  virtual bool WriteLine(std::string_view text) = 0;
  // Writes `text` and CR LF, leaving a pending break alone.
  virtual void WriteRaw(std::string_view text) = 0;
  // Acts on a pending break now, as WriteLine would; false if one was.
  virtual bool CheckBreak() = 0;
  // Writes `text` and the system's own line end (LF, or CR LF on Windows)
  // to standard output, for text that scripts read, such as the help.
  virtual void WriteNative(std::string_view text) = 0;
  // From now on the run answers a script (--check), which reads standard
  // output alone: WriteLine, WriteRaw and the "^C" of a break end their
  // lines as WriteNative does and go to standard error, so that a script
  // that hides the answer still shows what went wrong.
  virtual void ForScripts() = 0;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_CONSOLE_H_
