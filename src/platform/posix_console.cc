#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/break_flag.h"
#include "platform/printable.h"
#include "platform/sys_error.h"
#include "platform/system.h"

namespace gv {

const char* const kConsoleLineEnd = "\n";

namespace {

volatile std::sig_atomic_t breakPending = 0;

extern "C" void NoteBreak(int /*signal*/) { breakPending = 1; }

SysError WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    // As for a file: a write that takes nothing is a full disk.
    if (n == 0) return SysError::Of(kErrDiskFull, CauseOf(kErrDiskFull));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return SysError::None();
}

// The process's standard output and error, with Ctrl-C noted by a signal
// handler. Lines end in LF, as every Linux program's do.
class StdoutConsole : public Console {
 public:
  StdoutConsole();
  bool WriteLine(Stream stream, std::string_view text) override;
  void WriteRaw(Stream stream, std::string_view text) override;
  bool CheckBreak() override;
  SysError WriteFailure(Stream* stream) const override {
    *stream = failedStream_;
    return failure_;
  }

 private:
  SysError failure_;
  Stream failedStream_ = Stream::kOutput;
};

StdoutConsole::StdoutConsole() {
  // A descriptor of 0, 1 or 2 that is closed would be the next file opened,
  // and the console's lines would go into the menu or the work file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    // The lowest free descriptor is this one; anything else cannot be right.
    if (null != fd) ::_exit(kErrTooManyOpenFiles);
  }
  // A run started with Ctrl-C ignored (in the background of a script, under
  // nohup) keeps ignoring it: the signal is meant for someone else.
  struct sigaction old = {};
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    struct sigaction action = {};
    action.sa_handler = NoteBreak;
    (void)sigemptyset(&action.sa_mask);
    // No SA_RESTART: a Ctrl-C must end a wait, not restart it for ever.
    action.sa_flags = 0;
    (void)sigaction(SIGINT, &action, nullptr);
  }
  // A reader that went away must not kill the run between two file steps;
  // nor may a file size limit: a file that cannot grow is a full disk, said
  // and cleaned up as one.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

void StdoutConsole::WriteRaw(Stream stream, std::string_view text) {
  const int fd = stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  SysError e = WriteAll(fd, Printable(text) + kConsoleLineEnd);
  if (e.Failed() && !failure_.Failed()) {
    failure_ = e;
    failedStream_ = stream;
  }
}

bool StdoutConsole::WriteLine(Stream stream, std::string_view text) {
  WriteRaw(stream, text);
  return CheckBreak();
}

bool StdoutConsole::CheckBreak() {
  if (!TakeBreak()) return true;
  // Keys typed ahead belong to the interrupted run, not to the shell.
  if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
  WriteRaw(Stream::kErrors, "^C");
  return false;
}

}  // namespace

bool BreakPending() { return breakPending != 0; }

bool TakeBreak() {
  if (breakPending == 0) return false;
  breakPending = 0;
  return true;
}

std::unique_ptr<Console> OpenConsole() { return std::make_unique<StdoutConsole>(); }

const char* WhereTheManualIs() { return "man gvmenu"; }

const char* WithoutBlanksAdvice() { return "without blanks, or another directory"; }

ProgramArgs ProgramArguments(int argc, char** argv) {
  // Names are bytes here: every argument is the name as given.
  return {std::vector<std::string>(argv + 1, argv + argc)};
}

}  // namespace gv
