// Real processes on Linux for the tests of runs that wait for each other:
// the lock of a file as another run holds it, and the tool started with its output
// read as it comes.
#ifndef GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_
#define GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace gv::test {

// The lock of `path` as another run would hold it: its lock file, locked,
// and removed when it is given up.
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
// output read as it comes.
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

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_STARTED_TOOL_H_
