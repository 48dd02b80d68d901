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

namespace {

volatile std::sig_atomic_t breakPending = 0;

extern "C" void NoteBreak(int /*signal*/) { breakPending = 1; }

void WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A console that takes nothing more is not worth failing the run for:
    // the files' state and the exit status still tell the outcome.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The process's standard output (and error, for a script), with Ctrl-C
// noted by a signal handler.
class StdoutConsole : public Console {
 public:
  StdoutConsole();
  bool WriteLine(std::string_view text) override;
  void WriteRaw(std::string_view text) override;
  bool CheckBreak() override;
  void WriteNative(std::string_view text) override {
    WriteAll(STDOUT_FILENO, Printable(text) + "\n");
  }
  void ForScripts() override {
    fd_ = STDERR_FILENO;
    lineEnd_ = "\n";
  }

 private:
  int fd_ = STDOUT_FILENO;
  const char* lineEnd_ = "\r\n";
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

void StdoutConsole::WriteRaw(std::string_view text) { WriteAll(fd_, Printable(text) + lineEnd_); }

bool StdoutConsole::WriteLine(std::string_view text) {
  WriteRaw(text);
  return CheckBreak();
}

bool StdoutConsole::CheckBreak() {
  if (!TakeBreak()) return true;
  // Keys typed ahead belong to the interrupted run, not to the shell.
  if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
  WriteAll(fd_, std::string("^C") + lineEnd_);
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

ProgramArgs ProgramArguments(int argc, char** argv) {
  // Names are bytes here: every argument is the name as given.
  return {std::vector<std::string>(argv + 1, argv + argc)};
}

}  // namespace gv
