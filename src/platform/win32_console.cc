#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/break_flag.h"
#include "platform/printable.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace gv {

namespace {

volatile LONG breakPending = 0;

BOOL WINAPI NoteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&breakPending, 1);
  return TRUE;
}

// A standard handle, written byte for byte: no text mode turns CR LF into
// CR CR LF. On a console window the UTF-8 text is shown as such.
class Stream {
 public:
  explicit Stream(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    isConsole_ = GetConsoleMode(handle_, &mode) != 0;
  }

  void Write(const std::string& line) const {
    if (isConsole_) {
      std::wstring wide = Widen(line);
      DWORD n = 0;
      WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr);
      return;
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      DWORD n = 0;
      // A console that takes nothing more is not worth failing the run for.
      if (!WriteFile(handle_, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
      p += n;
      left -= n;
    }
  }

 private:
  HANDLE handle_;
  bool isConsole_ = false;
};

// Standard output, and standard error for a script; every line ends with
// CR LF, as Windows ends lines.
class Win32Console : public Console {
 public:
  Win32Console() { SetConsoleCtrlHandler(NoteBreak, TRUE); }

  void WriteRaw(std::string_view text) override { (toErrors_ ? errors_ : out_).Write(Line(text)); }

  void WriteNative(std::string_view text) override { out_.Write(Line(text)); }

  void ForScripts() override { toErrors_ = true; }

  bool WriteLine(std::string_view text) override {
    WriteRaw(text);
    return CheckBreak();
  }

  bool CheckBreak() override {
    if (!TakeBreak()) return true;
    // Keys typed ahead belong to the interrupted run, not to the shell.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) FlushConsoleInputBuffer(in);
    WriteRaw("^C");
    return false;
  }

 private:
  static std::string Line(std::string_view text) { return Printable(text) + "\r\n"; }

  Stream out_{STD_OUTPUT_HANDLE};
  Stream errors_{STD_ERROR_HANDLE};
  bool toErrors_ = false;
};

}  // namespace

bool BreakPending() { return InterlockedCompareExchange(&breakPending, 0, 0) != 0; }

bool TakeBreak() { return InterlockedExchange(&breakPending, 0) != 0; }

std::unique_ptr<Console> OpenConsole() { return std::make_unique<Win32Console>(); }

// The folder holds the program, README.txt and the manual, gvmenu.txt, which
// lists every status and what gvmenu promises.
const char* WhereTheManualIs() { return "gvmenu.txt beside gvmenu.exe"; }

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
