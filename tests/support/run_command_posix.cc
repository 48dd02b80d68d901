/*
 * Starts commands as child processes on pipes, holds them back until the last is forked, and
 * gathers their output, errors and exit status. The children wait on a shared gate pipe; the
 * parent lets them go by closing it, then drains and reaps them in launch order, so runs[i]
 * belongs to launches[i]. A pipe or fork that fails throws, while a command that cannot start
 * shows as status 126 or 127.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/scratch.h"

namespace gv::test {

namespace {

// Reads both pipes to their ends, whichever has something, so that a
// command that fills one while nobody reads it cannot stall.
void ReadBoth(int out, int err, ToolRun* run) {
  struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {&run->output, &run->errors};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ::close(fds[i].fd);
      // poll skips a negative descriptor, so a pipe that has ended no longer wakes the loop while
      // the other is open.
      fds[i].fd = -1;
      --open;
    }
  }
}

}  // namespace

std::vector<char*> CArgv(std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  // The pointers hold only while argv and its strings stay unchanged.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  return cargv;
}

void RestoreSignalsForExec() {
  // Ignored signals and the blocked mask both survive exec, so both are reset before it.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGALRM})
    (void)::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<ToolRun> RunCommandsTogether(std::vector<Launch> launches) {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> pids;
  std::vector<int> outputs;
  std::vector<int> errors;
  for (Launch& launch : launches) {
    std::vector<char*> cargv = CArgv(launch.argv);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child first gives up its copy of the gate's write end: while a copy is open, the read
    // below cannot see the end.
    if (pid == 0) {
      ::close(gate[1]);
      // Every other descriptor closes at exec: the command gets the three
      // standard ones only.
      int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ::dup2(null, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(launch.dir.c_str()) != 0) ::_exit(126);
      // Until the last one is started and the gate closes.
      char byte;
      while (::read(gate[0], &byte, 1) > 0) {
      }
      RestoreSignalsForExec();
      ::execvp(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; left open, they would keep ReadBoth from reaching
    // the end of the pipes.
    pids.push_back(pid);
    outputs.push_back(out[0]);
    errors.push_back(err[0]);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<ToolRun> runs(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    // Draining comes before waitpid, since a command blocked on a full pipe would not exit.
    ReadBoth(outputs[i], errors[i], &runs[i]);
    (void)std::fwrite(runs[i].errors.data(), 1, runs[i].errors.size(), stderr);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    // A command killed by SIGKILL, signal 9, gives 137.
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return runs;
}

ToolRun RunCommand(const std::string& dir, std::vector<std::string> argv) {
  return RunCommandsTogether({Launch{dir, std::move(argv)}}).front();
}

}  // namespace gv::test
