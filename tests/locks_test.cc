// Real processes on Linux: a file held by another run, a run or a removal
// killed at any instant, a run interrupted while it waits, what protected
// the menu, and a check, which takes no lock and writes nothing. Those that
// need strace, setpriv, setfacl, getfacl or getfattr are skipped without
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/fake_file_system.h"
#include "support/needs.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/started_tool.h"

namespace gv {
namespace {

using test::HeldByAnotherRun;
using test::Started;

const std::string kMenu = CrLf({"***POP1", "[Line]^c^cline", "**sub"});
const std::string kEarlier = "earlier backup\r\n";

std::string Pass(const std::string& menu) {
  bool written = false;
  return test::ReferencePass(menu, "C:/CAD", &written);
}

void PutMenu(const ScratchDir& dir) {
  WriteWholeFile(dir / "acad.mnu", kMenu);
  WriteWholeFile(dir / "acad.GV$", kEarlier);
}

std::map<std::string, std::string> Untouched() {
  return {{"acad.mnu", kMenu}, {"acad.GV$", kEarlier}};
}

// Where another run holds a lock: that of the one directory of the menu
// and the work file, or that of the menu's directory, beside the current
// one. `menu` is the menu's name for the run, `waited` what it waits for.
struct HeldLock {
  std::string menuDir;
  std::string menu;
  std::string waited;
};

const HeldLock kHeldLocks[] = {
    {"", "acad.mnu", kWork},
    {"menus/", "menus/acad.mnu", "menus/acad.mnu"},
};

void PutMenuIn(const ScratchDir& dir, const HeldLock& held) {
  test::MakeDirectory(dir / held.menuDir);
  WriteWholeFile(dir / held.menuDir + "acad.mnu", kMenu);
  WriteWholeFile(dir / held.menuDir + "acad.GV$", kEarlier);
}

std::map<std::string, std::string> UntouchedIn(const HeldLock& held) {
  return {{held.menuDir + "acad.mnu", kMenu}, {held.menuDir + "acad.GV$", kEarlier}};
}

TEST(Locks, AHeldFileIsWaitedForThenUsed) {
  for (const HeldLock& held : kHeldLocks) {
    ScratchDir dir;
    PutMenuIn(dir, held);
    HeldByAnotherRun other(dir / held.menuDir + kWork);
    Started run(dir.path(), {held.menu, "c:/cad"});
    // Named as on disk, the same as every other report does.
    const std::string waiting =
        "==> Waiting for " + held.waited + ", which another run is using.\n";
    ASSERT_TRUE(run.ReadUntil(waiting)) << run.output;
    other.Release();
    EXPECT_EQ(run.Wait(), 0) << run.output;
    EXPECT_EQ(run.output.find(waiting), run.output.rfind(waiting)) << "said more than once";
    EXPECT_EQ(ReadWholeFile(dir / held.menuDir + "acad.mnu"), Pass(kMenu));
    EXPECT_EQ(ReadWholeFile(dir / held.menuDir + "acad.GV$"), kMenu);
  }
}

TEST(Locks, CtrlCEndsTheWait) {
  for (const HeldLock& held : kHeldLocks) {
    ScratchDir dir;
    PutMenuIn(dir, held);
    WriteWholeFile(dir / kWork, "left by a run\n");
    HeldByAnotherRun other(dir / held.menuDir + kWork);
    Started run(dir.path(), {held.menu, "c:/cad"});
    ASSERT_TRUE(run.ReadUntil("==> Waiting for ")) << run.output;
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 255) << run.output;
    EXPECT_TRUE(Has(run.output, "another run is using.\n^C\n")) << run.output;
    other.Release();
    std::map<std::string, std::string> files = UntouchedIn(held);
    files[kWork] = "left by a run\n";
    EXPECT_EQ(dir.Files(), files) << held.menu;
  }
}

// The bound is lowered through the seam: the whole driver runs in this
// process on the real file system, against a lock this process holds
// through another open file.
TEST(Locks, AFileHeldForGoodIsBusyAfterTheBound) {
  for (const HeldLock& held : kHeldLocks) {
    ScratchDir dir;
    PutMenuIn(dir, held);
    HeldByAnotherRun other(dir / held.menuDir + kWork);
    test::FakeConsole console;
    int status = test::RunInProcess(dir.path(), {held.menu, "c:/cad"}, &console);
    EXPECT_EQ(status, 154) << console.output;
    std::string lines = "==> Waiting for " + held.waited + ", which another run is using.\n";
    lines += "==> Gave up waiting for " + held.waited + ": file is busy.\n";
    EXPECT_TRUE(Has(console.said, lines)) << console.output;
    // Nothing changed: not even a work file of its own is left.
    other.Release();
    EXPECT_EQ(dir.Files(), UntouchedIn(held)) << held.menu;
  }
}

// What is at a lock file's name but no lock file (a file with another text,
// a directory) is nobody's lock: the run stops, says what it is, and
// leaves it and the menu as they were.
TEST(Locks, WhatIsNoLockFileStopsTheRunAndStays) {
  struct Case {
    const char* lockFile;
    bool directory;
    const char* line;
  };
  const Case cases[] = {
      {"acadmnu.$gv.gvlock", false,
       "==> Cannot create the work file acadmnu.$gv in DIR: acadmnu.$gv.gvlock is not a lock "
       "file of gvmenu's.\n"},
      {"acadmnu.$gv.gvlock", true,
       "==> Cannot create the work file acadmnu.$gv in DIR: acadmnu.$gv.gvlock is a "
       "directory.\n"},
      {"menus/acadmnu.$gv.gvlock", false,
       "==> Cannot take the lock file menus/acadmnu.$gv.gvlock for menus/acad.mnu: not a lock "
       "file of gvmenu's.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::map<std::string, std::string> before =
        test::PutMenuAndNoLockFile(dir, kMenu, c.lockFile, c.directory);
    ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, 5) << c.lockFile << run.output;
    std::string line = c.line;
    const std::size_t at = line.find("DIR");
    if (at != std::string::npos) line.replace(at, 3, dir.path());
    EXPECT_TRUE(Has(run.said(), line)) << run.output;
    EXPECT_EQ(dir.Files(), before) << c.lockFile;
  }
}

// Runs in two directories, each on a menu in the other's, would each hold
// one lock and wait for the other's for ever: a run never waits for one
// lock while it holds the other, so a run in the menu's directory can go
// on while this one waits.
TEST(Locks, ARunThatWaitsForTheMenusDirectoryHoldsNoOtherLock) {
  ScratchDir dir;
  test::MakeDirectory(dir / "menus");
  test::MakeDirectory(dir / "work");
  WriteWholeFile(dir / "menus/acad.mnu", kMenu);
  WriteWholeFile(dir / "work/other.mnu", kMenu);
  auto other = std::make_unique<HeldByAnotherRun>(dir / "menus/" + kWork);
  Started run(dir / "work", {"../menus/acad.mnu", "c:/cad"});
  ASSERT_TRUE(run.ReadUntil("==> Waiting for ../menus/acad.mnu, ")) << run.output;
  // Its own directory's lock is free: a run there does its job meanwhile.
  ToolRun there = RunTool(dir / "work", {"other.mnu", "c:/cad"});
  EXPECT_EQ(there.status, 0) << there.output;
  EXPECT_FALSE(Has(there.said(), "Waiting")) << there.output;
  EXPECT_EQ(ReadWholeFile(dir / "work/other.mnu"), Pass(kMenu));
  other.reset();
  EXPECT_EQ(run.Wait(), 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "menus/acad.mnu"), Pass(kMenu));
}

// Killed at the nth call of each kind that changes or syncs a file: the
// menu holds the old or the new text, the backup is right for it, and a
// normal run afterwards does its whole job.
TEST(Locks, ARunKilledAtAnyInstantLeavesNothingThatStopsTheNext) {
  GV_NEEDS("strace");
  int kills = test::KillAtEveryCall(
      {"acad.mnu", "c:/cad"}, PutMenu, [](const ScratchDir& dir, const std::string& where) {
        std::string menu = ReadWholeFile(dir / "acad.mnu");
        std::string backup = ReadWholeFile(dir / "acad.GV$");
        if (menu == Pass(kMenu)) {
          EXPECT_EQ(backup, kMenu) << where;
        } else {
          EXPECT_EQ(menu, kMenu) << where;
          EXPECT_TRUE(backup == kEarlier || backup == kMenu) << where;
        }
        // The earlier backup's text is never lost: under its name, or under
        // its number.
        auto earlierKept = [&] {
          for (const auto& [name, bytes] : dir.Files()) {
            if (bytes == kEarlier) return true;
          }
          return false;
        };
        EXPECT_TRUE(earlierKept()) << where;
        // Whichever text it left, the next run ends with the block in once and
        // the menu from before it in the backup; a menu that has it already
        // is left alone.
        ToolRun next = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
        EXPECT_EQ(next.status, 0) << where << next.output;
        EXPECT_EQ(Has(next.said(), "already holds the GLENTAVOR menu"), menu == Pass(kMenu))
            << where << next.output;
        EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), Pass(kMenu)) << where;
        EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu) << where;
        EXPECT_TRUE(earlierKept()) << where;
      });
  EXPECT_GT(kills, 30);
}

// A menu big enough that its written stretches go to the disk from a
// thread of the run's own while the pass goes on.
std::string BigMenu() {
  std::string menu = "***POP1\n";
  while (menu.size() < (std::size_t{24} << 20)) menu += "[Line]^c^cline\n[Arc]^c^carc 0,0\n**sub\n";
  return menu;
}

// Killed while a stretch is handed to the disk, or at a write meanwhile;
// Ctrl-C in the middle of the pass; and left alone: the menu is the old one
// or the new one, whole, and the next run does its job.
TEST(Locks, ABigMenuIsWholeWhateverHappensDuringThePass) {
  GV_NEEDS("strace");
  static const std::string big = BigMenu();
  static const std::string expected = Pass(big);
  struct Case {
    const char* call;  // the nth of these calls gets the signal
    int nth;
    int signal;  // 0: the run is left alone
  };
  const Case cases[] = {{"none", 0, 0},
                        {"sync_file_range", 1, SIGKILL},
                        {"sync_file_range", 2, SIGKILL},
                        {"write", 14, SIGKILL},
                        {"write", 14, SIGINT}};
  for (const Case& c : cases) {
    const std::string where =
        std::string(c.call) + " #" + std::to_string(c.nth) + " signal " + std::to_string(c.signal);
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", big);
    std::vector<std::string> wrapper;
    if (c.signal != 0) {
      wrapper = {"env",
                 "ASAN_OPTIONS=detect_leaks=0",
                 "strace",
                 "-f",
                 "-o",
                 "/dev/null",
                 "-e",
                 std::string("trace=") + c.call,
                 "-e",
                 std::string("inject=") + c.call + ":signal=" +
                     (c.signal == SIGKILL ? "KILL" : "INT") + ":when=" + std::to_string(c.nth)};
    }
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"}, wrapper);
    // The writeback thread may merge its stretches, or find none left to
    // hand on once the pass is done: then no such call comes, the run is
    // left alone, and it must have done its whole job.
    const bool mayNotCome = std::string(c.call) == "sync_file_range";
    if (c.signal == 0 || (mayNotCome && run.status == 0)) {
      EXPECT_EQ(run.status, 0) << where << run.output;
      EXPECT_TRUE(ReadWholeFile(dir / "acad.mnu") == expected) << where;
      EXPECT_TRUE(ReadWholeFile(dir / "acad.GV$") == big) << where;
      continue;
    }
    EXPECT_EQ(run.status, c.signal == SIGKILL ? 128 + SIGKILL : 255) << where << run.output;
    EXPECT_TRUE(ReadWholeFile(dir / "acad.mnu") == big) << where;
    ToolRun next = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(next.status, 0) << where << next.output;
    EXPECT_TRUE(ReadWholeFile(dir / "acad.mnu") == expected) << where;
  }
}

std::string Shell(const std::string& dir, const std::string& command) {
  ToolRun run = RunCommand(dir, {"sh", "-c", command});
  EXPECT_EQ(run.status, 0) << command << run.output;
  return run.output;
}

TEST(Locks, TheNewMenuKeepsItsAccessRulesAndAttributes) {
  GV_NEEDS("setfacl", "setfattr", "getfacl", "getfattr");
  ScratchDir dir;
  PutMenu(dir);
  Shell(dir.path(),
        "chmod 640 acad.mnu && setfacl -m u:nobody:rw acad.mnu && "
        "setfattr -n user.note -v 'kept' acad.mnu");
  const std::string show = "getfacl -p acad.mnu && getfattr -d acad.mnu";
  std::string before = Shell(dir.path(), show);
  ASSERT_TRUE(Has(before, "user:nobody:rw-") && Has(before, "group::r--")) << before;
  ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), Pass(kMenu));
  EXPECT_EQ(Shell(dir.path(), show), before);
  // The backup is a second name of the old file, and keeps them too.
  EXPECT_EQ(Shell(dir.path(), "getfacl -p acad.GV$ | sed 1d"),
            Shell(dir.path(), "getfacl -p acad.mnu | sed 1d"));
}

// The mode the creating call asks for, and the work file's mode when it
// stays: never wider than a private menu's.
TEST(Locks, TheWorkFileIsNeverMoreReadableThanTheMenu) {
  GV_NEEDS("strace");
  const std::string pop10 = CrLf({"***POP10", "[Own]"});
  for (bool existed : {false, true}) {
    for (const std::string& menu : {kMenu, pop10}) {
      ScratchDir dir;
      WriteWholeFile(dir / "acad.mnu", menu);
      ::chmod((dir / "acad.mnu").c_str(), 0600);
      if (existed) {
        WriteWholeFile(dir / kWork, "old");
        ::chmod((dir / kWork).c_str(), 0644);
      }
      const std::string log = dir / "trace.log";
      ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"},
                            {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", log, "-e",
                             "trace=openat,fchmod,write,unlinkat"});
      EXPECT_EQ(run.status, menu == kMenu ? 0 : 1) << run.output;
      std::string trace = ReadWholeFile(log);
      // Every creating open asks for 0600; the first open that succeeds
      // gives the work file's descriptor.
      std::string fd;
      std::size_t opened = std::string::npos;
      std::size_t creating = 0;
      for (std::size_t at = trace.find("\"acadmnu.$gv\""); at != std::string::npos;
           at = trace.find("\"acadmnu.$gv\"", at + 1)) {
        std::size_t end = trace.find('\n', at);
        std::string line = trace.substr(at, end - at);
        if (Has(line, "O_CREAT")) {
          ++creating;
          EXPECT_TRUE(Has(line, ", 0600)")) << line;
        }
        std::string result = line.substr(line.rfind("= ") + 2);
        if (fd.empty() && result[0] != '-') {
          fd = result;
          opened = at;
        }
      }
      EXPECT_GT(creating, 0u) << trace;
      ASSERT_FALSE(fd.empty()) << trace;
      // It gets the menu's protection only once its name here is gone (its
      // text has a name beside the menu by then); a work file left behind
      // never gets it.
      std::size_t widened = trace.find("fchmod(" + fd + ",", opened);
      if (menu == kMenu) {
        std::size_t gone = trace.find("unlinkat(", opened);
        auto removesIt = [&](std::size_t at) {
          std::string line = trace.substr(at, trace.find('\n', at) - at);
          return Has(line, "\"acadmnu.$gv\", 0)") && line.substr(line.rfind('=')) == "= 0";
        };
        while (gone != std::string::npos && !removesIt(gone)) {
          gone = trace.find("unlinkat(", gone + 1);
        }
        ASSERT_NE(gone, std::string::npos) << trace;
        EXPECT_GT(widened, gone) << trace;
      } else {
        EXPECT_EQ(widened, std::string::npos) << trace;
      }
      if (menu == pop10) {
        struct stat st;
        ASSERT_EQ(::stat((dir / kWork).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
      }
    }
  }
}

TEST(Locks, AMenuNameOfTheLongestLengthWorks) {
  ScratchDir dir;
  const std::string name = std::string(251, 'm') + ".mnu";  // 255 bytes
  WriteWholeFile(dir / name, kMenu);
  WriteWholeFile(dir / (std::string(251, 'm') + ".GV$"), kEarlier);
  ToolRun run = RunTool(dir.path(), {name, "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The numbered name of its earlier backup is cut to fit, as its lock's is.
  const std::string numbered = std::string(251, 'm') + ".~1~";
  EXPECT_EQ(
      dir.Files(),
      (std::map<std::string, std::string>{
          {name, Pass(kMenu)}, {std::string(251, 'm') + ".GV$", kMenu}, {numbered, kEarlier}}));
}

TEST(Locks, ASignalMeantForTheScriptIsLeftToIt) {
  GV_NEEDS("strace");
  ScratchDir dir;
  PutMenu(dir);
  // SIGINT at the sync of the work file, in a run started with it ignored.
  ToolRun run =
      RunTool(dir.path(), {"acad.mnu", "c:/cad"},
              {"sh", "-c", "trap '' INT; exec \"$@\"", "sh", "env", "ASAN_OPTIONS=detect_leaks=0",
               "strace", "-f", "-o", "/dev/null", "-e", "inject=fsync:signal=SIGINT:when=1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), Pass(kMenu));
}

TEST(Locks, AWorkingDirectoryThatWasDeletedIsAMissingPath) {
  ScratchDir dir;
  PutMenu(dir);
  const std::string menu = dir / "acad.mnu";
  ToolRun run = RunCommand(
      dir.path(), {"sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\"",
                   GVMENU_BINARY, menu, "c:/cad"});
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(Has(run.said(), "Runtime error 003 at 0001:0020.\n")) << run.output;
  EXPECT_EQ(dir.Files(), Untouched());
}

void PutInstalled(const ScratchDir& dir) {
  WriteWholeFile(dir / "acad.mnu", Pass(kMenu));
  WriteWholeFile(dir / "acad.GV$", kMenu);
}

// Killed at the nth call of each kind that changes or syncs a file: the
// menu holds the installed text or the menu from before, the backup stays
// as it was, and a removal afterwards finishes the job.
TEST(Locks, ARemovalKilledAtAnyInstantLeavesTheOldTextOrTheNew) {
  GV_NEEDS("strace");
  int kills = test::KillAtEveryCall({"--remove", "acad.mnu"}, PutInstalled,
                                    [](const ScratchDir& dir, const std::string& where) {
                                      std::string menu = ReadWholeFile(dir / "acad.mnu");
                                      EXPECT_TRUE(menu == Pass(kMenu) || menu == kMenu) << where;
                                      EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu) << where;
                                      ToolRun next = RunTool(dir.path(), {"--remove", "acad.mnu"});
                                      EXPECT_EQ(next.status, 0) << where << next.output;
                                      EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << where;
                                      EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu) << where;
                                    });
  EXPECT_GT(kills, 20);
}

// A first run killed anywhere, then a removal: the menu gets its original
// bytes back. Killed after the swap, the run leaves the old menu under the
// new text's name beside it, a second name of the backup: the removal takes
// that name away first and says so.
TEST(Locks, ARemovalAfterARunKilledAtAnyInstantGivesTheOriginalBack) {
  GV_NEEDS("strace");
  int leftBehind = 0;
  int kills = test::KillAtEveryCall(
      {"acad.mnu", "c:/cad"},
      [](const ScratchDir& dir) { WriteWholeFile(dir / "acad.mnu", kMenu); },
      [&](const ScratchDir& dir, const std::string& where) {
        std::vector<std::string> temporary;
        for (const auto& [name, bytes] : dir.Files()) {
          if (name.find(".gvnew") != std::string::npos) temporary.push_back(name);
        }
        leftBehind += temporary.empty() ? 0 : 1;
        ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
        EXPECT_EQ(removed.status, 0) << where << removed.output;
        EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << where << removed.output;
        for (const std::string& name : temporary) {
          EXPECT_TRUE(Has(removed.said(), "Removed " + name + ", which a run cut short left.\n"))
              << where << removed.output;
          EXPECT_EQ(dir.Files().count(name), 0u) << where;
        }
      });
  EXPECT_GT(kills, 20);
  EXPECT_GT(leftBehind, 0);
}

// A removal waits for the menu's lock before it looks at the menu; a check,
// and a run that finds its block in place, only read it, take no lock and
// answer at once.
TEST(Locks, ARemovalWaitsForTheMenusLockAnInPlaceRunAndACheckDoNot) {
  ScratchDir dir;
  PutInstalled(dir);
  HeldByAnotherRun other(dir / kWork);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "acad.mnu", "c:/cad"},
        std::vector<std::string>{"acad.mnu", "c:/cad"}}) {
    ToolRun look = RunTool(dir.path(), args);
    EXPECT_EQ(look.status, 0) << look.output;
    EXPECT_FALSE(Has(look.said(), "Waiting")) << look.output;
  }
  Started run(dir.path(), {"--remove", "acad.mnu"});
  const std::string waiting = "==> Waiting for acadmnu.$gv, which another run is using.\n";
  ASSERT_TRUE(run.ReadUntil(waiting)) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), Pass(kMenu));
  other.Release();
  EXPECT_EQ(run.Wait(), 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu);
}

// Every call that could change a file, traced: a check opens the menu for
// reading only, creates, renames and removes nothing, and writes to its
// standard output alone.
TEST(Locks, ACheckWritesNothing) {
  GV_NEEDS("strace");
  for (bool installed : {true, false}) {
    ScratchDir dir;
    ScratchDir traces;
    WriteWholeFile(dir / "acad.mnu", installed ? Pass(kMenu) : kMenu);
    const std::string log = traces / "trace.log";
    const std::string calls =
        "trace=open,openat,creat,mkdir,mkdirat,link,linkat,symlink,symlinkat,rename,renameat,"
        "renameat2,unlink,unlinkat,truncate,ftruncate,write,pwrite64,writev,fchmod,fchown,fsync,"
        "fdatasync";
    ToolRun run =
        RunTool(dir.path(), {"--check", "acad.mnu", "c:/cad"},
                {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", log, "-e", calls});
    EXPECT_EQ(run.status, installed ? 0 : 10) << run.output;
    std::string trace = ReadWholeFile(log);
    std::size_t writes = 0;
    for (std::size_t at = 0; at < trace.size();) {
      std::size_t end = trace.find('\n', at);
      std::string line = trace.substr(at, end - at);
      at = end == std::string::npos ? trace.size() : end + 1;
      if (Has(line, "+++") || Has(line, "---") || line.empty()) continue;
      bool opens = Has(line, "open");
      if (opens) {
        EXPECT_TRUE(Has(line, "O_RDONLY") && !Has(line, "O_CREAT")) << line;
      } else if (Has(line, " write(1,")) {
        ++writes;
      } else {
        ADD_FAILURE() << "a check must not " << line;
      }
    }
    EXPECT_EQ(writes, 1u) << trace;
    EXPECT_EQ(dir.Files(),
              (std::map<std::string, std::string>{{"acad.mnu", installed ? Pass(kMenu) : kMenu}}));
  }
}

// What a watcher of the menu (a sync client, an indexer) sees of the runs
// that change nothing: the menu opened and closed, never for writing, so
// that nothing tells it that the menu may have changed. A leftover work file
// keeps a run going to its look under the locks.
TEST(Locks, WatchersSeeTheMenuOnlyReadWhereNothingChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool leftover;
  };
  const Case cases[] = {
      {"a run that finds its block", {"acad.mnu", "c:/cad"}, false},
      {"one that finds it under the locks", {"acad.mnu", "c:/cad"}, true},
      {"a check", {"--check", "acad.mnu", "c:/cad"}, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", Pass(kMenu));
    if (c.leftover) WriteWholeFile(dir / kWork, "left by a killed run\n");
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "acad.mnu").c_str(),
                                  IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY | IN_ATTRIB),
              0);
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    // The events of the run's calls were queued as it made them; it has
    // ended.
    int reads = 0;
    alignas(struct inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if ((event->mask & IN_CLOSE_NOWRITE) != 0) {
          ++reads;
        } else {
          ADD_FAILURE() << c.name << ": event " << std::hex << event->mask;
        }
      }
    }
    ::close(watch);
    EXPECT_GE(reads, 1) << c.name;
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"acad.mnu", Pass(kMenu)}}))
        << c.name;
  }
}

// A user who may not read the menu, or not write its directory: the check
// answers with the status the run of that user fails with, and the run
// changes nothing.
TEST(Locks, ACheckByAUserWhoMayNotWriteTheMenuAnswersWithTheRunsStatus) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* name;
    std::uint32_t mode;  // of the menu, root's in a directory of root's
    std::string line;
  };
  const Case cases[] = {
      {"a menu only root may read", 0600,
       "unwritable: a run cannot open ../menus/acad.mnu for update: access denied."},
      {"a menu anybody may write, in a directory only root may write", 0666,
       "unwritable: ../menus/acad.mnu holds no GLENTAVOR menu; a run would add the one for "
       "C:/CAD, but cannot make or replace files in the directory of ../menus/acad.mnu: access "
       "denied."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    test::MakeDirectory(dir / "menus");
    test::MakeDirectory(dir / "work");
    ASSERT_EQ(::chown((dir / "work").c_str(), 65534, 65534), 0);
    WriteWholeFile(dir / "menus/acad.mnu", kMenu);
    ASSERT_EQ(::chmod((dir / "menus/acad.mnu").c_str(), c.mode), 0);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    ToolRun check = RunTool(dir / "work", {"--check", "../menus/acad.mnu", "c:/cad"}, nobody);
    EXPECT_EQ(check.output, c.line + "\n") << c.name;
    EXPECT_EQ(check.errors, "") << c.name;
    const std::map<std::string, std::string> before = dir.Files();
    ToolRun run = RunTool(dir / "work", {"../menus/acad.mnu", "c:/cad"}, nobody);
    EXPECT_EQ(run.status, 5) << c.name << run.output;
    EXPECT_EQ(check.status, run.status) << c.name << run.output;
    EXPECT_EQ(dir.Files(), before) << c.name;
  }
}

}  // namespace
}  // namespace gv
