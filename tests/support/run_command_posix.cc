#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/scratch.h"

namespace gv::test {

std::vector<char*> CArgv(std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  return cargv;
}

void RestoreSignalsForExec() {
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
  for (Launch& launch : launches) {
    std::vector<char*> cargv = CArgv(launch.argv);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(gate[1]);
      // Every other descriptor closes at exec: the command gets the three
      // standard ones only.
      int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ::dup2(null, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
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
    pids.push_back(pid);
    outputs.push_back(out[0]);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<ToolRun> runs(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(outputs[i], buffer, sizeof buffer);
      if (n <= 0) break;
      runs[i].output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(outputs[i]);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return runs;
}

ToolRun RunCommand(const std::string& dir, std::vector<std::string> argv) {
  return RunCommandsTogether({Launch{dir, std::move(argv)}}).front();
}

}  // namespace gv::test
