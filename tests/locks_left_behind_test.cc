// Lock files that a killed run of another account left behind: no run holds
// them, so they stop no run that may replace them, while a lock that such a
// run really holds is waited for. The runs are real processes; the other
// account is a uid of its own (setpriv, or a child of this process that gave
// up root). They meet on what the runs print and on the locks themselves,
// never on time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/needs.h"
#include "support/other_user.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/started_tool.h"

namespace gv {
namespace {

using test::AsUser;
using test::HeldByAnotherRun;
using test::Launch;
using test::MakeDirectory;
using test::OtherUser;
using test::Started;

constexpr uid_t kAlice = 1002;
const std::string kMenu = ItemMenu(3);
const std::string kWaiting = ", which another run is using.\r\n";

void Shell(const std::string& dir, const std::string& script) {
  ToolRun run = RunCommand(dir, {"sh", "-c", script + " 2>&1 && echo ok"});
  ASSERT_EQ(run.output, "ok\n") << script;
}

// Alice's menu in a directory `home` below one of root's that everybody may
// enter: hers, or root's and sticky (as /tmp is), where she may make files
// but remove only her own.
struct Home {
  explicit Home(bool sticky = false) : home(top / "home") {
    EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0);
    MakeDirectory(home);
    WriteWholeFile(home + "/acad.mnu", kMenu);
    Shell(top.path(), sticky ? "chown 1002:1002 home/acad.mnu && chmod 1777 home"
                             : "chown -R 1002:1002 home && chmod 755 home");
  }
  // The files in her directory, by their names there.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : top.Files()) {
      if (name.rfind("home/", 0) == 0) files[name.substr(5)] = bytes;
    }
    return files;
  }
  ScratchDir top;
  std::string home;
};

std::map<std::string, std::string> Replaced() {
  return {{"acad.mnu", PassForCad(kMenu)}, {"acad.GV$", kMenu}};
}

// A run of root's on `menu` (in `dir`, as typed there), killed while it
// holds its locks, before it makes its work file: at its second seek, to
// the start of the menu that it reads again under the locks. Started with
// the umask `umask`.
void KillARootRunThatHoldsLocks(const std::string& dir, const std::string& menu,
                                const std::string& umask = "022") {
  ToolRun root = RunTool(dir, {menu, "c:/cad"},
                         {"sh", "-c", "umask " + umask + " && exec \"$0\" \"$@\"", "env",
                          "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null", "-e",
                          "trace=lseek", "-e", "inject=lseek:signal=SIGKILL:when=2"});
  ASSERT_EQ(root.status, 128 + SIGKILL) << root.output;
}

bool IsRoots(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

TEST(LocksLeftBehind, AKilledRootRunsLockFilesStopNoRunOfTheUser) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  // Whatever the umask of the run that made them.
  for (const char* umask : {"022", "077"}) {
    Home her;
    KillARootRunThatHoldsLocks(her.home, "acad.mnu", umask);
    ASSERT_TRUE(IsRoots(her.home + "/acadmnu.$gv.gvlock")) << umask;
    ToolRun run = RunTool(her.home, {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
    EXPECT_EQ(run.status, 0) << umask << run.output;
    EXPECT_FALSE(Has(run.output, "Waiting")) << umask << run.output;
    EXPECT_EQ(her.Files(), Replaced()) << umask;
  }
}

// Her run waits for a lock of root's on her directory, as the work file's
// where it is her current directory, else as the menu's, and then does its
// job.
TEST(LocksLeftBehind, ALockThatARootRunHoldsIsWaitedFor) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* where;  // her current directory, in her home
    const char* menu;   // as she types it
    const char* shown;  // the file she waits for
  };
  const Case cases[] = {{".", "acad.mnu", "acadmnu.$gv"}, {"work", "../acad.mnu", "../acad.mnu"}};
  for (const Case& c : cases) {
    Home her;
    MakeDirectory(her.home + "/work");
    Shell(her.home, "chown 1002:1002 work");
    auto held = std::make_unique<HeldByAnotherRun>(her.home + "/acadmnu.$gv");
    Started alice(her.home + "/" + c.where, {c.menu, "c:/cad"}, AsUser(kAlice, kAlice));
    ASSERT_TRUE(alice.ReadUntil(std::string("==> Waiting for ") + c.shown + kWaiting))
        << c.where << alice.output;
    held.reset();
    EXPECT_EQ(alice.Wait(), 0) << c.where << alice.output;
    EXPECT_TRUE(Has(alice.output, "was modified successfully")) << alice.output;
    EXPECT_EQ(her.Files(), Replaced()) << c.where;
  }
}

struct Outcome {
  int status;
  std::string output;
};

// Her run on acad.mnu in `dir`, in a child process of hers, that waits for
// others at most `bound`.
Outcome RunAsAlice(const std::string& dir, std::chrono::milliseconds bound) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  OtherUser alice(kAlice, [&] {
    if (::chdir(dir.c_str()) != 0) return 98;
    PosixFileSystem fs{bound};
    test::FakeConsole console;
    int status = RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console);
    const std::string& text = console.output;
    return ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? status
                                                                                          : 97;
  });
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  return {alice.Wait(), output};
}

// Where she may not remove root's file, or cannot even tell that nobody
// holds it, she waits as for a run that holds it; giving up, she is told
// whose it is.
TEST(LocksLeftBehind, ALockFileThatCannotGoIsWaitedForAndItsOwnerNamed) {
  GV_NEEDS(test::kAsRoot, "strace");
  struct Case {
    const char* name;
    bool sticky;
    bool killedRun;  // else a file only root may read, made by hand
  };
  const Case cases[] = {{"root's sticky directory", true, true},
                        {"a file she may not read", false, false}};
  for (const Case& c : cases) {
    Home her(c.sticky);
    const std::string lock = her.home + "/acadmnu.$gv.gvlock";
    if (c.killedRun) {
      KillARootRunThatHoldsLocks(her.top.path(), "home/acad.mnu");
    } else {
      ASSERT_EQ(::close(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
    }
    ASSERT_TRUE(IsRoots(lock)) << c.name;
    Outcome run = RunAsAlice(her.home, std::chrono::milliseconds(300));
    EXPECT_EQ(run.status, 154) << c.name << run.output;
    EXPECT_TRUE(Has(run.output, "==> Waiting for acadmnu.$gv" + kWaiting +
                                    "==> Gave up waiting for acadmnu.$gv: file is busy.\r\n"))
        << c.name << run.output;
    EXPECT_TRUE(
        Has(run.output, "acadmnu.$gv.gvlock belongs to root; if no run is going on, remove it."))
        << c.name << run.output;
    EXPECT_TRUE(IsRoots(lock)) << c.name;
    EXPECT_EQ(her.Files(),
              (std::map<std::string, std::string>{{"acad.mnu", kMenu}, {"acadmnu.$gv.gvlock", ""}}))
        << c.name;
  }
}

// Her runs, started together, all find the killed run's file: one of them
// replaces it and holds the lock, and the others wait for that one. Had two
// held it at once, both would have found the menu without its block.
TEST(LocksLeftBehind, RunsThatFindItTogetherStillWaitForEachOther) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  constexpr int kRuns = 4;
  struct Layout {
    const char* name;
    bool ownDirectories;  // each run in a directory of its own, else all in her home
  };
  for (const Layout& layout :
       {Layout{"all in her home", false}, Layout{"each in a directory of its own", true}}) {
    for (int round = 0; round < 5; ++round) {
      Home her;
      std::vector<Launch> runs;
      for (int i = 0; i < kRuns; ++i) {
        std::string dir = her.home;
        if (layout.ownDirectories) {
          dir += "/w" + std::to_string(i);
          MakeDirectory(dir);
          Shell(her.home, "chown 1002:1002 w" + std::to_string(i));
        }
        std::vector<std::string> argv = AsUser(kAlice, kAlice);
        argv.insert(argv.end(),
                    {GVMENU_BINARY, layout.ownDirectories ? "../acad.mnu" : "acad.mnu", "c:/cad"});
        runs.push_back(Launch{dir, argv});
      }
      if (layout.ownDirectories) {
        KillARootRunThatHoldsLocks(her.top.path(), "home/acad.mnu");
      } else {
        KillARootRunThatHoldsLocks(her.home, "acad.mnu");
      }
      int modified = 0;
      for (const ToolRun& run : test::RunCommandsTogether(runs)) {
        EXPECT_EQ(run.status, 0) << layout.name << run.output;
        modified += Has(run.output, "was modified successfully") ? 1 : 0;
      }
      EXPECT_EQ(modified, 1) << layout.name << ", round " << round;
      EXPECT_EQ(her.Files(), Replaced()) << layout.name << ", round " << round;
    }
  }
}

// A lock file is its owner's alone until the run holds it: nobody else can
// open it before the lock and hold a lock of her own that would keep every
// run out. The calls are traced: each lock file is made 0600, locked, and
// only then opened up to others.
TEST(LocksLeftBehind, ALockFileIsOpenedUpOnlyOnceItIsHeld) {
  GV_NEEDS("strace");
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  MakeDirectory(dir / "work");
  const std::string log = dir / "trace";
  // From another directory: the locks of both.
  ToolRun run = RunTool(dir / "work", {"../acad.mnu", "c:/cad"},
                        {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", log, "-e",
                         "trace=openat,fcntl,fchmod"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, std::string> madeAs;  // descriptor -> lock file
  std::map<std::string, bool> locked;
  int locks = 0;
  std::istringstream lines(test::ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t answer = line.rfind(" = ");
    if (answer == std::string::npos) continue;
    const std::string fd = line.substr(answer + 3, line.find(' ', answer + 3) - answer - 3);
    if (Has(line, "openat(") && Has(line, ".gvlock\"") && Has(line, "O_CREAT")) {
      EXPECT_TRUE(Has(line, ", 0600)")) << line;
      madeAs[fd] = line;
      ++locks;
    } else if (Has(line, "F_OFD_SETLK") && Has(line, "F_WRLCK")) {
      locked[line.substr(line.find('(') + 1, line.find(',') - line.find('(') - 1)] = true;
    } else if (Has(line, "fchmod(")) {
      const std::string of = line.substr(line.find('(') + 1, line.find(',') - line.find('(') - 1);
      if (madeAs.count(of) > 0) {
        EXPECT_TRUE(locked[of]) << "opened up before its lock: " << line;
      }
    }
  }
  EXPECT_EQ(locks, 2) << test::ReadWholeFile(log);
}

}  // namespace
}  // namespace gv
