/*
 * Catches runs of the tool midway: it holds a lock as another run would, starts the tool in the
 * background and reads up to a given text, or kills it at one system call after another. For a
 * background run the constructor forks, ReadUntil gathers the output from a pipe, and Wait reads
 * the rest and collects the exit status.
 */
#include "support/started_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "driver/driver.h"
#include "platform/posix_file_system.h"
#include "support/scratch.h"

namespace gv::test {

HeldByAnotherRun::HeldByAnotherRun(const std::string& path)
    : path_(path + ".gvlock"), fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  // Start and length stay zero, which locks the whole file. The lock belongs to this open file,
  // not to the process, so it also stops a run made inside the test program.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "cannot lock " << path;
  // As a run opens its lock file up once it holds it.
  if (fd_ >= 0) (void)::fchmod(fd_, 0644);
}

void HeldByAnotherRun::Release() {
  // The name goes while the lock is still held; after a close, another run could lock the file and
  // then lose its name.
  if (fd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
}

Started::Started(const std::string& dir, std::vector<std::string> args,
                 const std::vector<std::string>& wrapper) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  args.insert(args.begin(), GVMENU_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  // These pointers lead into args, which must not change from here to the exec.
  std::vector<char*> argv = CArgv(args);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    RestoreSignalsForExec();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
}

Started::~Started() {
  if (out_ >= 0) ::close(out_);
}

bool Started::ReadUntil(const std::string& text) {
  char buffer[512];
  // The search covers all output so far, so a text split between two reads is found, and one
  // already read needs no new read.
  while (output.find(text) == std::string::npos) {
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void Started::Signal(int signal) { ::kill(pid_, signal); }

int Started::Wait() {
  // A text the tool is not expected to print, so this reads to the end of the output; a child
  // blocked on a full pipe would never exit.
  ReadUntil("\x01never");
  int status = 0;
  ::waitpid(pid_, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunInProcess(const std::string& dir, const std::vector<std::string>& args,
                 FakeConsole* console) {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0) {
    ADD_FAILURE() << "cannot go to " << dir;
    return -1;
  }
  PosixFileSystem fs{std::chrono::milliseconds(200)};
  int status = RunMenuModifier(args, fs, *console);
  if (::chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  return status;
}

int KillAtEveryCall(const std::vector<std::string>& args,
                    const std::function<void(const ScratchDir&)>& setup,
                    const std::function<void(const ScratchDir&, const std::string& where)>& check) {
  const char* calls[] = {"openat", "fcntl",    "ftruncate", "write",  "fsync",
                         "linkat", "renameat", "unlinkat",  "fchmod", "close"};
  int kills = 0;
  for (const char* call : calls) {
    for (int nth = 1; nth <= 12; ++nth) {
      ScratchDir dir;
      setup(dir);
      ToolRun killed =
          RunTool(dir.path(), args,
                  {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null", "-e",
                   std::string("trace=") + call, "-e",
                   std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(nth)});
      // With two fsync calls, say, the runs for 1 and 2 are killed and the third ends with 0,
      // which moves on to the next call.
      if (killed.status == 0) break;  // fewer such calls than that
      const std::string where = std::string(call) + " #" + std::to_string(nth);
      EXPECT_EQ(killed.status, 128 + SIGKILL) << where << killed.output;
      // Any other status means the kill did not work as planned, so the remaining rounds are given
      // up.
      if (killed.status != 128 + SIGKILL) return kills;
      ++kills;
      check(dir, where);
    }
  }
  return kills;
}

}  // namespace gv::test
