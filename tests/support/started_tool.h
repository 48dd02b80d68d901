// Real processes on Linux for the tests of runs that wait for each other:
// the lock of a file as another run holds it, and the tool started with its output
// read as it comes.
#ifndef GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_
#define GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_file_system.h"
#include "support/scratch.h"

namespace gv::test {

// The lock whose lock file is `path`.gvlock, as another run would hold it:
// its lock file, locked (and readable by all, as a run's is), and removed
// when it is given up. A directory's lock is that of its acadmnu.$gv.
class HeldByAnotherRun {
 public:
  explicit HeldByAnotherRun(const std::string& path);
  ~HeldByAnotherRun() { Release(); }
  HeldByAnotherRun(const HeldByAnotherRun&) = delete;
  HeldByAnotherRun& operator=(const HeldByAnotherRun&) = delete;
  void Release();

 private:
  std::string path_;
  int fd_;
};

// The tool started in `dir`, behind the `wrapper` command if given, its
// standard output and error read as they come, in one stream, as a
// terminal shows them.
class Started {
 public:
  Started(const std::string& dir, std::vector<std::string> args,
          const std::vector<std::string>& wrapper = {});
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();
  // Reads until `text` has come (true) or the output ends (false).
  bool ReadUntil(const std::string& text);
  void Signal(int signal);
  int Wait();
  std::string output;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The tool run inside the test's own process in `dir`, on the real file
// system, giving up on other runs' locks after 200 ms, its lines in
// `*console`; the test's current directory is as before afterwards.
int RunInProcess(const std::string& dir, const std::vector<std::string>& args,
                 FakeConsole* console);

// Runs the tool with `args` in a directory that `setup` fills afresh each
// time, killed by strace at the nth call of each kind that changes or syncs
// a file, for every n the run reaches; `check` judges what each killed run
// left, `where` naming the call. Answers how many runs were killed.
int KillAtEveryCall(const std::vector<std::string>& args,
                    const std::function<void(const ScratchDir&)>& setup,
                    const std::function<void(const ScratchDir&, const std::string& where)>& check);

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_
