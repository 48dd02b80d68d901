#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/break_flag.h"
#include "platform/printable.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace gv {

const char* const kConsoleLineEnd = "\r\n";

namespace {

volatile LONG breakPending = 0;

BOOL WINAPI NoteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&breakPending, 1);
  return TRUE;
}

// A standard handle, written byte for byte: no text mode turns CR LF into
// CR CR LF. On a console window the UTF-8 text is shown as such.
class Handle {
 public:
  explicit Handle(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    isConsole_ = GetConsoleMode(handle_, &mode) != 0;
  }

  SysError Write(const std::string& line) const {
    // A process started without the handle (a service, a scheduled task)
    // has nobody to tell: as a closed descriptor on Linux reads the null
    // device, nothing is lost.
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return SysError::None();
    if (isConsole_) {
      std::wstring wide = Widen(line);
      DWORD n = 0;
      if (!WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr)) {
        return LastWin32Error();
      }
      return SysError::None();
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      DWORD n = 0;
      if (!WriteFile(handle_, p, static_cast<DWORD>(left), &n, nullptr)) return LastWin32Error();
      // As for a file: a write that takes nothing is a full disk.
      if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
      p += n;
      left -= n;
    }
    return SysError::None();
  }

 private:
  HANDLE handle_;
  bool isConsole_ = false;
};

// Standard output and standard error; every line ends with CR LF, as
// Windows ends lines.
class Win32Console : public Console {
 public:
  Win32Console() { SetConsoleCtrlHandler(NoteBreak, TRUE); }

  void WriteRaw(Stream stream, std::string_view text) override {
    SysError e = (stream == Stream::kOutput ? out_ : errors_).Write(Line(text));
    if (e.Failed() && !failure_.Failed()) {
      failure_ = e;
      failedStream_ = stream;
    }
  }

  bool WriteLine(Stream stream, std::string_view text) override {
    WriteRaw(stream, text);
    return CheckBreak();
  }

  SysError WriteFailure(Stream* stream) const override {
    *stream = failedStream_;
    return failure_;
  }

  bool CheckBreak() override {
    if (!TakeBreak()) return true;
    // Keys typed ahead belong to the interrupted run, not to the shell.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) FlushConsoleInputBuffer(in);
    WriteRaw(Stream::kErrors, "^C");
    return false;
  }

 private:
  static std::string Line(std::string_view text) { return Printable(text) + kConsoleLineEnd; }

  Handle out_{STD_OUTPUT_HANDLE};
  Handle errors_{STD_ERROR_HANDLE};
  SysError failure_;
  Stream failedStream_ = Stream::kOutput;
};

}  // namespace

bool BreakPending() { return InterlockedCompareExchange(&breakPending, 0, 0) != 0; }

bool TakeBreak() { return InterlockedExchange(&breakPending, 0) != 0; }

std::unique_ptr<Console> OpenConsole() { return std::make_unique<Win32Console>(); }

// The folder holds the program, README.txt and the manual, gvmenu.txt, which
// lists every status and what gvmenu promises.
const char* WhereTheManualIs() { return "gvmenu.txt beside gvmenu.exe"; }

const char* WithoutBlanksAdvice() {
  return "without blanks, by its short name (dir /x shows it) or another directory";
}

ProgramArgs ProgramArguments(int, char**) {
  // The wide command line: names outside the ANSI code page survive.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  ProgramArgs args;
  for (int i = 1; i < count; ++i) {
    std::string narrow;
    if (!NarrowExactly(wide[i], &narrow)) {
      // Shown at most; never used as a name.
      narrow = Narrow(wide[i]);
      if (args.inexact < 0) args.inexact = i - 1;
    }
    args.values.push_back(std::move(narrow));
  }
  LocalFree(wide);
  return args;
}

}  // namespace gv
