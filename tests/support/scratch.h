// A scratch directory per test, and commands run inside it.
#ifndef GVMENU_TESTS_SUPPORT_SCRATCH_H_
#define GVMENU_TESTS_SUPPORT_SCRATCH_H_

#include <map>
#include <string>
#include <vector>

namespace gv::test {

// How the system ends lines, as a script reads them.
#ifdef _WIN32
inline constexpr const char* kNativeLineEnd = "\r\n";
#else
inline constexpr const char* kNativeLineEnd = "\n";
#endif

// A path of the build machine as the tests see it: under Wine, "/x" is "Z:/x".
std::string HostPath(const std::string& path);

// A file of tests/data.
std::string TestDataPath(const std::string& name);

// The name the tool's reports show for a file typed as `typed`: upper-cased
// where file names ignore case, as typed elsewhere. Files are created and
// worked on under the name as typed on every system.
std::string ShownName(const std::string& typed);

class ScratchDir {
 public:
  // A new directory under the system's temporary directory, or under `base`.
  explicit ScratchDir(const std::string& base = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Every regular file below the directory with its bytes, by relative name
  // with "/" between the parts.
  std::map<std::string, std::string> Files() const;

 private:
  std::string path_;
};

void MakeDirectory(const std::string& path);
// `menu` as menus/acad.mnu in `dir`, and at `lockFile` (relative to `dir`)
// what is no lock file: a directory, or a file with bytes in it. Answers
// the files as they are, as Files() lists them.
std::map<std::string, std::string> PutMenuAndNoLockFile(const ScratchDir& dir,
                                                        const std::string& menu,
                                                        const std::string& lockFile,
                                                        bool directory);
// Takes away every write permission, or sets the read-only attribute.
void MakeReadOnly(const std::string& path);

struct ToolRun {
  int status = -1;     // exit status; 128 + n after signal n
  std::string output;  // standard output
  // Standard error, which also goes on to the test's own, where whatever
  // else a command says (a sanitizer's report) shows.
  std::string errors;
  // Both, for a test of what was said rather than where: standard output
  // first (the banner, a report of success), then standard error.
  std::string said() const { return output + errors; }
};

// `text`, written with "\n", as the tool's console ends lines: LF, or
// CR LF on Windows.
std::string ConsoleText(const std::string& text);
// The console's lines, each with its line end.
std::string ConsoleLines(const std::vector<std::string>& lines);

// Runs the command `argv` in `dir`, its standard input from the null device.
ToolRun RunCommand(const std::string& dir, std::vector<std::string> argv);

#ifndef _WIN32
// The C form of `argv` for exec, pointing into it.
std::vector<char*> CArgv(std::vector<std::string>& argv);

// In a child about to exec: the signals the tests rely on as a shell
// started on its own would have them, whatever the test run was started
// with (nohup and a shell's & ignore SIGINT), none blocked.
void RestoreSignalsForExec();
#endif

struct Launch {
  std::string dir;
  std::vector<std::string> argv;
};

// Starts every command, then lets them all go at once (they wait on a pipe,
// or suspended, until each has been started), and waits for them all.
std::vector<ToolRun> RunCommandsTogether(std::vector<Launch> launches);

// The tool with these arguments in each directory, all at once.
std::vector<ToolRun> RunToolsTogether(const std::vector<Launch>& runs);

// Runs the tool with `args` in `dir`, behind the `wrapper` command if given.
ToolRun RunTool(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& wrapper = {});

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_SCRATCH_H_
