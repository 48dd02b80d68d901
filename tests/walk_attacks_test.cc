// The way from a menu's name to its file, as other users can bend it:
// chains of symbolic links of several owners, a link swapped while runs
// go on, lock files and backups reached through links. And runs that fail
// half-way, for want of space or descriptors: none may leave a file of its
// own behind. Real processes, real users (other uids), verdicts on what
// the files hold at the end, never on time.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_file_system.h"
#include "support/needs.h"
#include "support/other_user.h"
#include "support/private_mounts.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/reference_removal.h"
#include "support/scratch.h"
#include "support/started_tool.h"

namespace gv {
namespace {

using test::AsUser;
using test::OtherUser;

constexpr uid_t kRoot = 0;
constexpr uid_t kAlice = 1002;
constexpr uid_t kBob = 1003;
constexpr uid_t kCarol = 1004;
const std::string kHerLink = "is a symbolic link of user 1002 to a file that is not theirs";
const std::string kNotTheirs = "to a file that is not theirs";

void Must(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("cannot " + what);
}

// Owner before mode: a change of owner may clear a set-group-ID bit.
void Dir(const std::string& path, mode_t mode, uid_t owner = kRoot, gid_t group = -1) {
  Must(::mkdir(path.c_str(), 0700) == 0, "make " + path);
  Must(::chown(path.c_str(), owner, group == gid_t(-1) ? owner : group) == 0, "chown " + path);
  Must(::chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void File(const std::string& path, const std::string& text, mode_t mode, uid_t owner = kRoot) {
  WriteWholeFile(path, text);
  Must(::chown(path.c_str(), owner, owner) == 0, "chown " + path);
  Must(::chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void Link(const std::string& path, const std::string& target, uid_t owner) {
  Must(::symlink(target.c_str(), path.c_str()) == 0, "link " + path);
  Must(::lchown(path.c_str(), owner, owner) == 0, "chown " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  Must(::stat(path.c_str(), &st) == 0, "stat " + path);
  return st.st_mode & 07777;
}

std::string At(const std::string& dir, const std::string& name) {
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

// The names in `dir` but "." and "..".
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

void Describe(const std::string& path, const std::string& name,
              std::map<std::string, std::string>* tree) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  std::ostringstream d;
  d << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " inode "
    << st.st_ino << " links " << st.st_nlink << " size " << st.st_size << " mtime "
    << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " ctime " << st.st_ctim.tv_sec << "."
    << st.st_ctim.tv_nsec;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n > 0) d << " -> " << std::string(target, static_cast<std::size_t>(n));
  }
  if (S_ISREG(st.st_mode)) d << " bytes " << std::hash<std::string>{}(ReadWholeFile(path));
  (*tree)[name] = d.str();
  if (!S_ISDIR(st.st_mode)) return;
  for (const std::string& n : Entries(path)) Describe(At(path, n), At(name, n), tree);
}

// Every entry below `root` as it stands, its bytes and times included: a
// run that makes, writes or removes anything there, even for an instant,
// changes it.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  Describe(root, ".", &tree);
  return tree;
}

// The entries that differ between two trees, each as it was and as it is.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string changes;
  auto shown = [](const std::map<std::string, std::string>& tree, const std::string& name) {
    auto it = tree.find(name);
    return it == tree.end() ? std::string("(none)") : it->second;
  };
  std::map<std::string, std::string> all = before;
  all.insert(after.begin(), after.end());
  for (const auto& [name, ignored] : all) {
    if (shown(before, name) != shown(after, name)) {
      changes += name + "\n  was " + shown(before, name) + "\n  is  " + shown(after, name) + "\n";
    }
  }
  return changes;
}

// A pipe between the test and another user's step, closed at the end.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { Must(::pipe(fd) == 0, "make a pipe"); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Say() const { return ::write(fd[1], "!", 1) == 1; }
  // In the test, once the step is started: a step that ends without a
  // word is heard as the end of the pipe.
  bool Hear() {
    ::close(fd[1]);
    fd[1] = -1;
    char byte = 0;
    return ::read(fd[0], &byte, 1) == 1;
  }
};

// A step of another user that never ends by itself ends with the test,
// however the test ends.
struct EndsWithTheTest {
  OtherUser& user;
  ~EndsWithTheTest() { user.Stop(); }
};

// strace's wrapper logging every open to `log`. LeakSanitizer cannot work
// under ptrace, so a sanitized build runs without it there.
std::vector<std::string> TracedOpens(const std::string& log) {
  return {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", log,
          "-e",  "trace=open,openat,creat"};
}

// The opens of strace's log that asked to write or create and did not
// fail; one whose answer the log does not show counts as one that worked.
std::vector<std::string> WritingOpens(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    bool writes = Has(line, "O_WRONLY") || Has(line, "O_RDWR") || Has(line, "O_CREAT") ||
                  Has(line, " creat(");
    if (!writes || Has(line, "\"/dev/")) continue;
    std::size_t answer = line.rfind(" = ");
    if (answer != std::string::npos && line.compare(answer + 3, 1, "-") == 0) continue;
    found.push_back(line);
  }
  return found;
}

// The output's lines that hold `part`.
int CountLines(const std::string& output, const std::string& part) {
  int count = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) count += Has(line, part) ? 1 : 0;
  return count;
}

// The first line of the output that holds `part`, without its line end.
std::string LineWith(const std::string& output, const std::string& part) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Has(line, part)) return line;
  }
  return "";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The regular files in `dir` with their bytes; one that goes while it is
// read is left out.
std::map<std::string, std::string> RegularFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Entries(dir)) {
    struct stat st;
    if (::lstat(At(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    try {
      files[name] = ReadWholeFile(At(dir, name));
    } catch (const std::runtime_error&) {
    }
  }
  return files;
}

// The tool run in the directory reached from `top` through `steps`, one
// name at a time, however long the whole name grows.
ToolRun RunToolFrom(const std::string& top, const std::vector<std::string>& steps,
                    std::vector<std::string> args) {
  args.insert(args.begin(), GVMENU_BINARY);
  std::vector<char*> argv = test::CArgv(args);
  int out[2];
  Must(::pipe2(out, O_CLOEXEC) == 0, "make a pipe");
  pid_t pid = ::fork();
  Must(pid >= 0, "fork");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    if (::chdir(top.c_str()) != 0) ::_exit(126);
    for (const std::string& step : steps) {
      if (::chdir(step.c_str()) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Top: root's, open to all. Work: where the runs start, anyone's to write.
struct Layout {
  ScratchDir top;
  std::string work = top / "work";
  Layout() {
    Must(::chmod(top.path().c_str(), 0755) == 0, "open the scratch directory");
    Dir(work, 0777);
  }
};

// Each layout has another user's say on the way to a file that is not
// hers, or not in a directory of hers: the run refuses, and has touched
// nothing anywhere, not even for an instant (a lock file made and removed
// again changes its directory's times).
TEST(WalkAttacks, AnotherUsersSayLeadsOnlyToHerOwnFiles) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  const std::string secret = "[root only]^c^croot\r\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> plant;
    std::vector<std::string> args;  // from the work directory
    std::vector<std::string> runner;
    std::string line;
  };
  auto privateMenu = [&](const std::string& top, const std::string& name) {
    Dir(top + "/priv", 0700);
    File(top + "/priv/" + name, secret, 0600);
  };
  const Case cases[] = {
      {"root's link to her link to root's private file",
       [&](const std::string& top) {
         privateMenu(top, "acad.mnu");
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", top + "/priv/acad.mnu", kAlice);
         Dir(top + "/pub", 0755);
         Link(top + "/pub/menu.mnu", "../alice/acad.mnu", kRoot);
       },
       {"../pub/menu.mnu", "c:/cad"},
       {},
       kHerLink},
      {"root's link through her link to root's directory",
       [&](const std::string& top) {
         privateMenu(top, "acad.mnu");
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/dirlink", "../priv", kAlice);
         Dir(top + "/pub", 0755);
         Link(top + "/pub/menu.mnu", "../alice/dirlink/acad.mnu", kRoot);
       },
       {"../pub/menu.mnu", "c:/cad"},
       {},
       kHerLink},
      // She may rename a link of root's into her directory from elsewhere
      // in it: there it is her say.
      {"root's link lying in her directory",
       [&](const std::string& top) {
         privateMenu(top, "acad.mnu");
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", "../priv/acad.mnu", kRoot);
       },
       {"../alice/acad.mnu", "c:/cad"},
       {},
       "is a symbolic link in the directory of user 1002 to a file that is not theirs"},
      {"her link to bob's private file, for bob",
       [&](const std::string& top) {
         Dir(top + "/bob", 0700, kBob);
         File(top + "/bob/acad.mnu", secret, 0600, kBob);
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", "../bob/acad.mnu", kAlice);
       },
       {"../alice/acad.mnu", "c:/cad"},
       AsUser(kBob, kBob),
       kHerLink},
      // Hers, but in a directory where she could not have made it: a file
      // given to her there is not one she may have a run of root replace.
      {"her link to a file of hers in root's directory",
       [&](const std::string& top) {
         Dir(top + "/spool", 0755);
         File(top + "/spool/alice", secret, 0600, kAlice);
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", "../spool/alice", kAlice);
       },
       {"../alice/acad.mnu", "c:/cad"},
       {},
       "is a symbolic link of user 1002 into a directory that is not theirs"},
      // Root's link, but in a directory its group may write: one of them
      // may have moved it there from elsewhere, or linked it there again.
      {"root's link in a directory others may write",
       [&](const std::string& top) {
         privateMenu(top, "acad.mnu");
         Dir(top + "/grp", 02775, kRoot, 2000);
         Link(top + "/grp/acad.mnu", "../priv/acad.mnu", kRoot);
       },
       {"../grp/acad.mnu", "c:/cad"},
       {},
       "==> ../grp/acad.mnu is a symbolic link in a directory that others may write"},
      // Bob's say, then hers: each alone would lead to her own file.
      {"his link to her link to her own file",
       [&](const std::string& top) {
         Dir(top + "/alice", 0755, kAlice);
         File(top + "/alice/own.mnu", ItemMenu(3), 0644, kAlice);
         Link(top + "/alice/acad.mnu", "own.mnu", kAlice);
         Dir(top + "/bob", 0755, kBob);
         Link(top + "/bob/acad.mnu", "../alice/acad.mnu", kBob);
         Dir(top + "/pub", 0755);
         Link(top + "/pub/menu.mnu", "../bob/acad.mnu", kRoot);
       },
       {"../pub/menu.mnu", "c:/cad"},
       {},
       "==> ../alice/acad.mnu is a symbolic link of user 1002 after a link of another user"},
      // An empty lock file nobody holds is one a run takes, and removes
      // at its end: only beside a file the run may work on.
      {"her link to root's daemon.conf beside an empty lock file",
       [&](const std::string& top) {
         privateMenu(top, "daemon.conf");
         File(top + "/priv/daemon.conf.gvlock", "", 0600);
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", top + "/priv/daemon.conf", kAlice);
       },
       {"../alice/acad.mnu", "c:/cad"},
       {},
       kHerLink},
      {"a check through her link to root's menu with the block",
       [&](const std::string& top) {
         Dir(top + "/priv", 0700);
         File(top + "/priv/acad.mnu", PassForCad(ItemMenu(3)), 0600);
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", "../priv/acad.mnu", kAlice);
       },
       {"--check", "../alice/acad.mnu", "c:/cad"},
       {},
       kHerLink},
      {"a removal through her link to root's menu with the block",
       [&](const std::string& top) {
         Dir(top + "/priv", 0700);
         File(top + "/priv/acad.mnu", PassForCad(ItemMenu(3)), 0600);
         Dir(top + "/alice", 0755, kAlice);
         Link(top + "/alice/acad.mnu", "../priv/acad.mnu", kAlice);
       },
       {"--remove", "../alice/acad.mnu"},
       {},
       kHerLink},
  };
  for (const Case& c : cases) {
    Layout at;
    c.plant(at.top.path());
    ScratchDir logs;
    const std::string log = logs / "opens.log";
    std::vector<std::string> wrapper = TracedOpens(log);
    wrapper.insert(wrapper.end(), c.runner.begin(), c.runner.end());
    const std::map<std::string, std::string> before = Tree(at.top.path());
    ToolRun run = RunTool(at.work, c.args, wrapper);
    EXPECT_EQ(run.status, 5) << c.name << "\n" << run.output;
    // A check says it on standard error, a run on standard output.
    EXPECT_TRUE(Has(run.said() + run.errors, c.line)) << c.name << "\n" << run.output;
    EXPECT_EQ(Changes(before, Tree(at.top.path())), "") << c.name;
    EXPECT_EQ(WritingOpens(log), std::vector<std::string>{}) << c.name;
  }
}

// Links that may be followed: the backup goes beside the file they lead
// to, where the old text lies and whoever may replace it may write, and
// the report names it there.
TEST(WalkAttacks, TheBackupLiesBesideTheFileALinkLeadsTo) {
  GV_NEEDS(test::kAsRoot);
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> plant;
    std::string menu;       // from the work directory
    std::string file;       // the file the link leads to, from the top
    std::string notBackup;  // beside the link, from the top
    std::string shownAs;    // the end of the backup's name in the report
  };
  const Case cases[] = {
      {"root's public link to root's private menu",
       [](const std::string& top) {
         Dir(top + "/priv", 0700);
         File(top + "/priv/acad.mnu", ItemMenu(3), 0644);
         Dir(top + "/pub", 0755);
         Link(top + "/pub/menu.mnu", top + "/priv/acad.mnu", kRoot);
       },
       "../pub/menu.mnu", "priv/acad.mnu", "pub/menu.GV$", "priv/acad.GV$"},
      {"her link to her own menu in her own directory",
       [](const std::string& top) {
         Dir(top + "/alice", 0755, kAlice);
         Dir(top + "/alice/menus", 0755, kAlice);
         File(top + "/alice/menus/acad.mnu", ItemMenu(3), 0644, kAlice);
         Link(top + "/alice/link.mnu", "menus/acad.mnu", kAlice);
       },
       "../alice/link.mnu", "alice/menus/acad.mnu", "alice/link.GV$", "menus/acad.GV$"},
  };
  for (const Case& c : cases) {
    Layout at;
    c.plant(at.top.path());
    ToolRun run = RunTool(at.work, {c.menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    const std::string file = at.top / c.file;
    EXPECT_EQ(ReadWholeFile(file), PassForCad(ItemMenu(3))) << c.name;
    const std::string backup = file.substr(0, file.size() - 3) + "GV$";
    EXPECT_TRUE(Exists(backup) && ReadWholeFile(backup) == ItemMenu(3)) << c.name;
    EXPECT_FALSE(Exists(at.top / c.notBackup)) << c.name;
    EXPECT_TRUE(EndsWith(LineWith(run.output, "Old menu is renamed to "), "/" + c.shownAs))
        << c.name << "\n"
        << run.output;
  }
}

// She swaps her link between her own menu and root's private file as fast
// as she can while root runs again and again in her directory: whatever
// the name led to when a run looked, the run works on the file it opened,
// so root's file never changes and its text never reaches a file of hers.
TEST(WalkAttacks, ALinkSwappedToAndFroNeverLeadsToRootsFile) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  const std::string secret = "[ROOT SECRET]^C^CSECRET\r\n";
  Layout at;
  const std::string priv = at.top / "priv";
  const std::string alice = at.top / "alice";
  Dir(priv, 0700);
  File(priv + "/secret.mnu", secret, 0600);
  Dir(alice, 0755, kAlice);
  File(alice + "/own.mnu", ItemMenu(3), 0644, kAlice);
  Link(alice + "/acad.mnu", "own.mnu", kAlice);
  const std::map<std::string, std::string> before = Tree(priv);
  Pipe swapped;
  OtherUser swapper(kAlice, [&] {
    const std::string name = alice + "/acad.mnu";
    const std::string own = alice + "/.own";
    const std::string root = alice + "/.root";
    for (bool first = true;; first = false) {
      if (::symlink("own.mnu", own.c_str()) != 0 || ::rename(own.c_str(), name.c_str()) != 0 ||
          ::symlink((priv + "/secret.mnu").c_str(), root.c_str()) != 0 ||
          ::rename(root.c_str(), name.c_str()) != 0) {
        return 2;
      }
      if (first && !swapped.Say()) return 3;
    }
  });
  EndsWithTheTest ending{swapper};
  ASSERT_TRUE(swapped.Hear()) << "she could not swap her link";
  for (int round = 0; round < 200; ++round) {
    ToolRun run = RunTool(alice, {"acad.mnu", "c:/cad"});
    ASSERT_LT(run.status, 128) << "round " << round << "\n" << run.output;
    for (const auto& [name, bytes] : RegularFiles(alice)) {
      ASSERT_FALSE(Has(bytes, "ROOT SECRET")) << name << " after round " << round;
    }
  }
  swapper.Stop();
  EXPECT_EQ(Changes(before, Tree(priv)), "");
}

// Her menu holds the block, and she makes its backup a link to root's
// private file whose text, as a run's pass copies it, is her menu without
// the block: the removal must not take it for the backup to put back. A
// link at the backup name is refused as it is for a run, and nothing
// changes.
TEST(WalkAttacks, ARemovalNeverPutsBackWhatHerBackupLinkLeadsTo) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  Layout at;
  const std::string alice = at.top / "alice";
  Dir(alice, 0755, kAlice);
  File(alice + "/acad.mnu", ItemMenu(3), 0644, kAlice);
  ToolRun installed = RunTool(alice, {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
  ASSERT_EQ(installed.status, 0) << installed.output;
  const std::string withBlock = ReadWholeFile(alice + "/acad.mnu");
  const std::string without = test::ReferenceRemoval(withBlock, "C:/CAD").removal;
  ASSERT_EQ(without, test::ReferenceCopy(ItemMenu(3)));
  std::string lowerLf;
  for (char ch : without) {
    if (ch != '\r') lowerLf += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  ASSERT_NE(lowerLf, without);
  Dir(at.top / "priv", 0700);
  File(at.top / "priv/original.mnu", lowerLf, 0600);
  const std::map<std::string, std::string> before = Tree(at.top / "priv");
  ASSERT_EQ(::unlink((alice + "/acad.GV$").c_str()), 0);
  Link(alice + "/acad.GV$", at.top / "priv/original.mnu", kAlice);
  ToolRun run = RunTool(alice, {"--remove", "acad.mnu"});
  EXPECT_EQ(run.status, 65) << run.output;
  EXPECT_TRUE(Has(run.said(), "==> The backup acad.GV$ is a symbolic link")) << run.output;
  std::string menu = ReadWholeFile(alice + "/acad.mnu");
  EXPECT_NE(menu, lowerLf) << "root's file became her menu";
  EXPECT_EQ(menu, withBlock);
  EXPECT_EQ(Changes(before, Tree(at.top / "priv")), "");
}

// A colleague who may write the menu through its group installs and
// removes: the menu is his then, the backup still hers, and her original
// bytes come back all the same.
TEST(WalkAttacks, AColleaguesInstallAndRemovalGiveHerBytesBack) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  Layout at;
  const std::string shared = at.top / "shared";
  Dir(shared, 02775, kAlice, 2000);
  const std::string original = "menu line a\nfoo\n";
  File(shared + "/acad.mnu", original, 0664, kAlice);
  Must(::chown((shared + "/acad.mnu").c_str(), kAlice, 2000) == 0, "chgrp the menu");
  const std::vector<std::string> bob = AsUser(kBob, kBob, {"2000"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"acad.mnu", "c:/cad"}, {"--remove", "acad.mnu"}}) {
    ToolRun run = RunTool(shared, args, bob);
    EXPECT_EQ(run.status, 0) << run.output;
  }
  EXPECT_EQ(ReadWholeFile(shared + "/acad.mnu"), original);
  EXPECT_EQ(ReadWholeFile(shared + "/acad.GV$"), original);
}

// A second name of root's private file at a numbered backup's name (as a
// hard link is, which root can make anywhere, and others can where the
// system lets them): its text matches the menu's, yet it is never put back.
TEST(WalkAttacks, ARemovalNeverPutsBackAFileOfOtherNames) {
  GV_NEEDS(test::kAsRoot);
  Layout at;
  const std::string shared = at.top / "shared";
  Dir(shared, 01777);
  Dir(at.top / "priv", 0700);
  const std::string secret =
      "[item0]^c^citem\n[item1]^c^citem\n[item2]^c^citem\n\x1a"
      "secret\n";
  File(at.top / "priv/secret", secret, 0600);
  File(shared + "/acad.mnu", "mine\n", 0644);
  File(shared + "/acad.mns", ItemMenu(3), 0644);
  for (const char* menu : {"acad.mns", "acad.mnu"}) {
    ASSERT_EQ(RunTool(shared, {menu, "c:/cad"}).status, 0) << menu;
  }
  ASSERT_EQ(::link((at.top / "priv/secret").c_str(), (shared + "/acad.GV$.~2~").c_str()), 0);
  ToolRun removed = RunTool(shared, {"--remove", "acad.mns"});
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_NE(ReadWholeFile(shared + "/acad.mns"), secret) << removed.output;
  EXPECT_EQ(ReadWholeFile(shared + "/acad.mns"), ItemMenu(3)) << removed.output;
}

// A menu of root's own with its POP10, in a directory only root may enter:
// the work file it leaves in a directory that everybody may enter stays
// root's alone, whatever the menu's mode.
TEST(WalkAttacks, TheWorkFileLeftBesideOthersIsPrivate) {
  GV_NEEDS(test::kAsRoot);
  Layout at;
  Dir(at.top / "menus", 0700);
  File(at.top / "menus/acad.mnu", CrLf({"***POP10", "[Mine]", "[First]^c^cfirst", "***POP11"}),
       0644);
  ToolRun run = RunTool(at.work, {"../menus/acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 1) << run.output;
  ASSERT_TRUE(Exists(at.work + "/" + kWork)) << run.output;
  EXPECT_EQ(ModeOf(at.work + "/" + kWork), 0600u) << std::oct << ModeOf(at.work + "/" + kWork);
}

// While a big menu is worked on, another user tries to open the work file
// until the run has ended: she never gets it, though she may read the menu.
TEST(WalkAttacks, NobodyElseOpensTheWorkFileDuringARun) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  Layout at;
  Dir(at.top / "menus", 0755);
  File(at.top / "menus/acad.mnu", ItemMenu(1500000), 0644);
  const std::string work = at.work + "/" + kWork;
  const std::string done = at.top / "done";
  Pipe ready;
  OtherUser carol(kCarol, [&] {
    if (!ready.Say()) return 3;
    return test::OpensUntil(work, done) == 0 ? 0 : 1;
  });
  ASSERT_TRUE(ready.Hear());
  ToolRun run = RunTool(at.work, {"../menus/acad.mnu", "c:/cad"});
  WriteWholeFile(done, "");
  EXPECT_EQ(carol.Wait(), 0) << "carol opened the work file";
  EXPECT_EQ(run.status, 0) << run.output;
}

// Bob may write her menu through an ACL entry, and runs from a directory
// whose set-group-ID gives his new files a group of his that she is not
// in: the new menu cannot keep her group, and that group gets no access.
TEST(WalkAttacks, AGroupThatCouldNotBeKeptGetsNoAccess) {
  GV_NEEDS(test::kAsRoot, "setfacl", "setpriv");
  Layout at;
  const std::string shared = at.top / "shared";
  Dir(shared, 0777, kAlice);
  File(shared + "/acad.mnu", ItemMenu(3), 0640, kAlice);
  ASSERT_EQ(RunCommand(shared, {"setfacl", "-m", "u:1003:rw", "acad.mnu"}).status, 0)
      << "setfacl is needed for this test";
  const std::string project = at.top / "project";
  Dir(project, 02777, kRoot, 1005);
  ToolRun run = RunTool(project, {"../shared/acad.mnu", "c:/cad"}, AsUser(kBob, kBob, {"1005"}));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(shared + "/acad.mnu"), PassForCad(ItemMenu(3)));
  struct stat st;
  ASSERT_EQ(::stat((shared + "/acad.mnu").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 070, 0u) << std::oct << st.st_mode << " group " << std::dec << st.st_gid;
  std::string warned = LineWith(run.said(), "could not keep its");
  EXPECT_TRUE(Has(warned, "group")) << run.output;
}

// Both locks a run may need are held for good by her, and her link in
// the current directory keeps changing between them: a new lock to wait
// for is no new wait. The run gives up once, busy, and changes nothing.
TEST(WalkAttacks, OneBoundForLocksThatMoveAbout) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  Layout at;
  const std::string alice = at.top / "alice";
  Dir(alice, 0755, kAlice);
  for (const char* d : {"/d1", "/d2"}) {
    Dir(at.top.path() + d, 0755, kAlice);
    File(at.top.path() + d + "/acad.mnu", ItemMenu(3), 0644, kAlice);
  }
  Link(alice + "/acad.mnu", at.top / "d1/acad.mnu", kAlice);
  Pipe held;
  OtherUser holder(kAlice, [&] {
    for (const char* d : {"/d1", "/d2"}) {
      int fd =
          ::open((at.top.path() + d + "/" + kWork + ".gvlock").c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 2;
    }
    if (!held.Say()) return 3;
    const std::string name = alice + "/acad.mnu";
    const std::string next = alice + "/.next";
    for (int i = 0;; ++i) {
      std::string target = at.top / (i % 2 == 0 ? "d2/acad.mnu" : "d1/acad.mnu");
      if (::symlink(target.c_str(), next.c_str()) != 0 ||
          ::rename(next.c_str(), name.c_str()) != 0) {
        return 4;
      }
    }
  });
  EndsWithTheTest ending{holder};
  ASSERT_TRUE(held.Hear()) << "she could not take both locks";
  test::FakeConsole console;
  int status = test::RunInProcess(alice, {"acad.mnu", "c:/cad"}, &console);
  holder.Stop();
  EXPECT_EQ(status, 154) << console.output;
  EXPECT_EQ(CountLines(console.said, "==> Gave up waiting for"), 1) << console.output;
  for (const char* d : {"/d1", "/d2"}) {
    EXPECT_EQ(ReadWholeFile(at.top.path() + d + "/acad.mnu"), ItemMenu(3)) << d;
  }
  EXPECT_FALSE(Exists(alice + "/" + kWork));
}

// Writes that fail for want of space, as the system says it: a full file
// system, a file size limit. The run says so and ends with status 101,
// and leaves no file of its own where it started or beside the menu.
TEST(WalkAttacks, ARunOutOfSpaceLeavesNoFileOfItsOwn) {
  GV_NEEDS(test::kAsRoot, "unshare");
  struct Case {
    const char* name;
    std::function<void(const std::string& menu)> makeMenu;
    const char* start;  // sh: $1 the work directory, then the tool and the menu
  };
  const Case cases[] = {
      {"a full file system",
       [](const std::string& menu) {
         // Mostly a hole: 64 MiB that take no space where the menu lies.
         WriteWholeFile(menu, ItemMenu(5));
         Must(::truncate(menu.c_str(), 64 << 20) == 0, "extend " + menu);
       },
       "small_fs 256k \"$1\"; cd \"$1\" && \"$2\" \"$3\" c:/cad"},
      {"a file size limit", [](const std::string& menu) { WriteWholeFile(menu, ItemMenu(200000)); },
       "cd \"$1\" && (ulimit -f 64 && exec \"$2\" \"$3\" c:/cad)"},
  };
  for (const Case& c : cases) {
    Layout at;
    Dir(at.top / "menus", 0755);
    const std::string menu = at.top / "menus/acad.mnu";
    c.makeMenu(menu);
    // The run may take the menu's lock, and so make and remove its file
    // there: the directory's times may change, its entries may not.
    std::map<std::string, std::string> before = Tree(at.top / "menus");
    before.erase(".");
    // What the run left is listed before a mount of its own goes.
    const std::string script = std::string(c.start) + "; s=$?; echo '--left--'; ls -A; exit $s";
    ToolRun run =
        RunCommand(at.top.path(), test::InPrivateMounts(script, {at.work, GVMENU_BINARY, menu}));
    if (run.status == test::kNoPrivateMount) GTEST_SKIP() << test::kNoPrivateMountWhy;
    ASSERT_NE(run.status, 99) << c.name << ": mount needs root\n" << run.output;
    EXPECT_EQ(run.status, 101) << c.name << "\n" << run.output;
    EXPECT_TRUE(Has(run.said(), "Runtime error 101")) << c.name << "\n" << run.output;
    std::size_t left = run.output.find("--left--\n");
    ASSERT_NE(left, std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.substr(left + 9), "") << c.name;
    std::map<std::string, std::string> after = Tree(at.top / "menus");
    after.erase(".");
    EXPECT_EQ(Changes(before, after), "") << c.name;
  }
}

// Every descriptor limit from too few to start to enough: whatever a run
// could not do, it leaves no lock file, and the menu is the old one or the
// new one.
TEST(WalkAttacks, FewDescriptorsLeaveNoLockFile) {
  GV_NEEDS(test::kAsRoot, "prlimit");
  for (int n = 4; n <= 12; ++n) {
    Layout at;
    Dir(at.top / "menus", 0755);
    File(at.top / "menus/acad.mnu", ItemMenu(3), 0644);
    const std::string limit = "--nofile=" + std::to_string(n) + ":" + std::to_string(n);
    ToolRun run = RunTool(at.work, {"../menus/acad.mnu", "c:/cad"}, {"prlimit", limit});
    for (const std::string& dir : {at.work, at.top / "menus"}) {
      for (const auto& [name, bytes] : RegularFiles(dir)) {
        EXPECT_FALSE(Has(name, ".gvlock")) << n << " descriptors: " << dir << "/" << name << "\n"
                                           << run.output;
      }
    }
    std::string now = ReadWholeFile(at.top / "menus/acad.mnu");
    EXPECT_TRUE(now == ItemMenu(3) || now == PassForCad(ItemMenu(3))) << n << " descriptors\n"
                                                                      << run.output;
  }
}

// A current directory whose whole name is longer than any call takes:
// the tool works on a menu named from it all the same.
TEST(WalkAttacks, ACurrentDirectoryWithAVeryLongName) {
  ScratchDir top;
  std::vector<std::string> steps;
  // Deeper than std::filesystem can remove: rm goes down a name at a time.
  struct Chain {
    const ScratchDir& top;
    const std::vector<std::string>& steps;
    ~Chain() {
      if (!steps.empty()) (void)RunCommand(top.path(), {"rm", "-rf", steps.front()});
    }
  } chain{top, steps};
  int fd = ::open(top.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::size_t length = top.path().size(); length <= 4200; length += 201) {
    steps.push_back(std::string(199, 'd') + std::to_string(steps.size() % 10));
    ASSERT_EQ(::mkdirat(fd, steps.back().c_str(), 0755), 0);
    int into = ::openat(fd, steps.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(into, 0);
    fd = into;
  }
  auto write = [&](const char* name, const std::string& bytes) {
    int out = ::openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool whole =
        out >= 0 && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (out >= 0) ::close(out);
    return whole;
  };
  auto read = [&](const char* name) {
    std::string bytes;
    int in = ::openat(fd, name, O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got; in >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (in >= 0) ::close(in);
    return bytes;
  };
  ASSERT_TRUE(write("acad.mnu", ItemMenu(3)));
  ToolRun run = RunToolFrom(top.path(), steps, {"acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read("acad.mnu"), PassForCad(ItemMenu(3)));
  EXPECT_EQ(read("acad.GV$"), ItemMenu(3));
  ::close(fd);
}

// A directory whose name would rewrite the terminal's line, reached
// through a link or named: what the run prints is one plain line after
// another, whatever the names it shows hold.
TEST(WalkAttacks, NamesPrintedAreEscaped) {
  GV_NEEDS(test::kAsRoot);
  const std::string evil = "x\x1b[2K\rMenu fake was modified successfully.";
  struct Case {
    const char* name;
    std::string menu;  // from the work directory
  };
  const Case cases[] = {
      {"root's link into it", "../pub/menu.mnu"},
      {"a name through it", "../" + evil + "/acad.mnu"},
  };
  for (const Case& c : cases) {
    Layout at;
    Dir(at.top / evil, 0755);
    File(at.top / (evil + "/acad.mnu"), ItemMenu(3), 0644);
    Dir(at.top / "pub", 0755);
    Link(at.top / "pub/menu.mnu", at.top / (evil + "/acad.mnu"), kRoot);
    ToolRun run = RunTool(at.work, {c.menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_TRUE(Has(run.said(), "Old menu is renamed to ")) << c.name << "\n" << run.output;
    const std::string out = run.said();
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto b = static_cast<unsigned char>(out[i]);
      // Linux ends console lines in LF alone: a CR is the name's.
      if ((b < 0x20 && b != '\n') || b == 0x7f) {
        ADD_FAILURE() << c.name << ": byte " << int(b) << " at " << i << " of\n" << out;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace gv
