// Directories that other users can write: what another user can plant,
// swap or hold there must never turn a run against its user. The runs are
// real processes; the other users are other uids (setpriv, or a child of
// this process that gives up root), and their steps wait on the files the
// run makes, never on time alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
using test::MakeDirectory;
using test::OtherUser;

constexpr uid_t kAlice = 1002;  // owns the shared directory's menu
constexpr uid_t kBob = 1003;
const std::string kEarlier = "earlier backup\r\n";

std::string Shell(const std::string& dir, const std::string& script) {
  ToolRun run = RunCommand(dir, {"sh", "-c", script + " 2>&1"});
  return run.output;
}

// What protects a file: its mode, owner, group, ACL and attributes, as the
// tools show them.
std::string Protection(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "(missing)";
  std::string text = std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_uid) + ":" +
                     std::to_string(st.st_gid) + "\n";
  return text + Shell("/", "getfacl -pc '" + path + "' && getfattr -d '" + path + "'");
}

// Waits until `path` holds at least one byte; false after a minute.
bool WaitUntilItGrows(const std::string& path) {
  for (int i = 0; i < 600000; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// A directory `alice` owns and everybody can enter.
void OpenUp(const ScratchDir& dir, mode_t mode = 0755) {
  ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
}

// The menu's name swapped for a link to a file only root may read, as soon
// as the work file grows: the run must not write into that file, and must
// not make the text it read the backup of another file.
TEST(SeveralUsers, AMenuNameSwappedDuringThePassIsLeftAlone) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  const std::string menu = ItemMenu(1500000);  // long enough for the swap to land in the pass
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    OpenUp(dir);
    MakeDirectory(dir / "alice");
    WriteWholeFile(dir / "alice/acad.mnu", menu);
    WriteWholeFile(dir / "secret", "root only\n");
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir / "secret").c_str(), (dir / "alice/planted").c_str()), 0);
    ASSERT_EQ(Shell(dir.path(), "chown -R 1002:1002 alice && chmod 700 alice && echo ok"), "ok\n");
    MakeDirectory(dir / "work");
    std::string work = dir / ("work/" + kWork);
    OtherUser alice(kAlice, [&] {
      if (!WaitUntilItGrows(work)) return 2;
      return ::rename((dir / "alice/planted").c_str(), (dir / "alice/acad.mnu").c_str()) == 0 ? 0
                                                                                              : 3;
    });
    ToolRun run = RunTool(dir / "work", {dir / "alice/acad.mnu", "c:/cad"});
    ASSERT_EQ(alice.Wait(), 0) << "the swap did not happen";
    EXPECT_EQ(run.status, 154) << run.output;
    EXPECT_TRUE(Has(run.said(), "was replaced by another program during the run.\n")) << run.output;
    EXPECT_EQ(ReadWholeFile(dir / "secret"), "root only\n");
    EXPECT_TRUE(Has(Protection(dir / "secret"), "384 0:0\n"));  // 0600, root's
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir / "alice/acad.GV$")));
    // The new text stays in the work file, where the report says it is.
    EXPECT_EQ(ReadWholeFile(work), PassForCad(menu));
  }
}

// Things another user can plant in a directory she may write, before a run
// of root there: each is refused or removed, and touches no other file.
TEST(SeveralUsers, WhatAnotherUserPlantsIsNeverFollowed) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* name;
    const char* plant;  // run in the directory as alice
    int status;
    const char* line;
    // The menu's name for a run in the directory above, where it runs there.
    const char* fromAbove = nullptr;
  };
  const Case cases[] = {
      {"a link to an existing file", "ln -s ../victim acadmnu.\\$gv", 5,
       "==> acadmnu.$gv is not a regular file"},
      {"a link to a file yet to be made", "ln -s ../made-by-root acadmnu.\\$gv", 5,
       "==> acadmnu.$gv is not a regular file"},
      {"a link at the work file's lock", "ln -s ../victim acadmnu.\\$gv.gvlock", 5,
       "Runtime error 005 at 0001:0020."},
      {"a link at the lock of the menu's directory", "ln -s ../victim acadmnu.\\$gv.gvlock", 5,
       "==> Cannot take the lock file shared/acadmnu.$gv.gvlock for shared/acad.mnu: a symbolic "
       "link",
       "shared/acad.mnu"},
      {"a backup that is a link to the menu", "ln -s acad.mnu acad.GV\\$", 65,
       "==> The backup acad.GV$ is a symbolic link: it could not keep the old text."},
      {"a directory at the backup name", "mkdir acad.GV\\$", 65,
       "==> The backup name acad.GV$ is not a regular file"},
      {"the menu's name a link of hers to root's file", "ln -sf ../victim acad.mnu", 5,
       "==> acad.mnu is a symbolic link of user 1002 to a file that is not theirs"},
  };
  for (const Case& c : cases) {
    ScratchDir top;
    OpenUp(top);
    MakeDirectory(top / "shared");
    WriteWholeFile(top / "victim", "not a menu\n");
    WriteWholeFile(top / "shared/acad.mnu", ItemMenu(3));
    ASSERT_EQ(::chmod((top / "shared").c_str(), 0777), 0);
    std::string victim = Protection(top / "victim");
    ASSERT_EQ(RunCommand(top / "shared",
                         [&] {
                           std::vector<std::string> argv = AsUser(kAlice, kAlice);
                           argv.insert(argv.end(), {"sh", "-c", c.plant});
                           return argv;
                         }())
                  .status,
              0)
        << c.name;
    ToolRun run = c.fromAbove != nullptr ? RunTool(top.path(), {c.fromAbove, "c:/cad"})
                                         : RunTool(top / "shared", {"acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, c.status) << c.name << run.output;
    EXPECT_TRUE(Has(run.said(), c.line)) << c.name << run.output;
    EXPECT_EQ(ReadWholeFile(top / "victim"), "not a menu\n") << c.name;
    EXPECT_EQ(Protection(top / "victim"), victim) << c.name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(top / "made-by-root"))) << c.name;
    if (c.status != 5 || !Has(c.line, "symbolic link of")) {
      EXPECT_EQ(ReadWholeFile(top / "shared/acad.mnu"), ItemMenu(3)) << c.name;
    }
    // Once the plant is gone, a run does its job.
    Shell(top / "shared", "rm -rf acadmnu.\\$gv acadmnu.\\$gv.gvlock acad.GV\\$ acad.mnu");
    WriteWholeFile(top / "shared/acad.mnu", ItemMenu(3));
    EXPECT_EQ(RunTool(top / "shared", {"acad.mnu", "c:/cad"}).status, 0) << c.name;
    EXPECT_EQ(ReadWholeFile(top / "shared/acad.mnu"), PassForCad(ItemMenu(3))) << c.name;
  }
}

// A directory link of hers on the way to the menu is no way into a
// directory of root's, for a run of root or of a colleague.
TEST(SeveralUsers, AnotherUsersDirectoryLinkOnTheWayIsNotFollowed) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  for (const char* runner : {"root", "bob"}) {
    ScratchDir top;
    OpenUp(top);
    MakeDirectory(top / "alice");
    MakeDirectory(top / "private");
    WriteWholeFile(top / "private/acad.mnu", "private\n");
    const std::string owner = std::string(runner) == "root" ? "0:0" : "1003:1003";
    ASSERT_EQ(Shell(top.path(), "chown 1002:1002 alice && chown -R " + owner +
                                    " private && chmod 700 private && chmod 600 private/acad.mnu "
                                    "&& setpriv --reuid=1002 --regid=1002 --clear-groups ln -s "
                                    "../private alice/sub && echo ok"),
              "ok\n");
    MakeDirectory(top / "work");
    ASSERT_EQ(::chmod((top / "work").c_str(), 0777), 0);
    ToolRun run =
        RunTool(top / "work", {"../alice/sub/acad.mnu", "c:/cad"},
                std::string(runner) == "root" ? std::vector<std::string>{} : AsUser(kBob, kBob));
    EXPECT_EQ(run.status, 5) << runner << run.output;
    EXPECT_TRUE(Has(run.said(),
                    "==> ../alice/sub is a symbolic link of user 1002 to a file that is "
                    "not theirs"))
        << runner << run.output;
    EXPECT_EQ(ReadWholeFile(top / "private/acad.mnu"), "private\n") << runner;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(top / "private/acad.GV$")));
  }
}

// A leftover work file is no run's any more: whoever had it open keeps the
// old file, never a view of the new menu's text, and its ACL, attributes
// and space go with it.
TEST(SeveralUsers, ALeftoverWorkFileIsReplacedByANewOne) {
  GV_NEEDS(test::kAsRoot, "setfacl", "setfattr", "setpriv");
  ScratchDir dir;
  OpenUp(dir, 0777);
  WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
  ASSERT_EQ(::chmod((dir / "acad.mnu").c_str(), 0600), 0);
  WriteWholeFile(dir / kWork, "left by a run\n");
  ASSERT_EQ(Shell(dir.path(),
                  "chown 1002:1002 acadmnu.\\$gv && chmod 666 acadmnu.\\$gv && "
                  "setfacl -m u:1003:rw acadmnu.\\$gv && setfattr -n user.left -v x acadmnu.\\$gv "
                  "&& echo ok"),
            "ok\n");
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  // Bob opened the leftover before the run, and keeps it open through it.
  OtherUser bob(kBob, [&] {
    int fd = ::open((dir / kWork).c_str(), O_RDWR);
    char go = 0;
    if (fd < 0 || ::write(fromChild[1], "o", 1) != 1 || ::read(toChild[0], &go, 1) != 1) return 2;
    char seen[64] = {};
    ssize_t n = ::pread(fd, seen, sizeof seen - 1, 0);
    if (::pwrite(fd, "BOB WAS HERE\n", 14, 0) != 14) return 3;
    return n > 0 && std::string(seen, static_cast<std::size_t>(n)) == "left by a run\n" ? 0 : 4;
  });
  char ready = 0;
  ASSERT_EQ(::read(fromChild[0], &ready, 1), 1);
  ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  EXPECT_EQ(bob.Wait(), 0) << "Bob saw or changed the new text through the old file";
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), PassForCad(ItemMenu(3)));
  std::string protection = Protection(dir / "acad.mnu");
  EXPECT_TRUE(Has(protection, "384 0:0\n")) << protection;
  EXPECT_FALSE(Has(protection, "user:1003") || Has(protection, "user.left")) << protection;
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

// While the work file is being made and protected, nobody who may not read
// the menu can open it: not through the group of a setgid directory, not
// through the directory's default ACL.
TEST(SeveralUsers, NobodyCanOpenTheWorkFileOnTheWay) {
  GV_NEEDS(test::kAsRoot, "setfacl", "setpriv");
  const std::string menu = ItemMenu(300000);
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    OpenUp(dir);
    MakeDirectory(dir / "menus");
    MakeDirectory(dir / "project");
    WriteWholeFile(dir / "menus/acad.mnu", menu);
    ASSERT_EQ(Shell(dir.path(),
                    "chown -R 1001:1001 menus && chmod 640 menus/acad.mnu && "
                    "chgrp 1005 project && chmod 2775 project && "
                    "setfacl -d -m u:1002:rwx project && echo ok"),
              "ok\n");
    const std::string done = dir / "done";
    const std::string work = dir / ("project/" + kWork);
    OtherUser grabber(kAlice, [&] {
      // In the directory's group as well: alice may not read the menu.
      return test::OpensUntil(work, done) == 0 ? 0 : 1;
    });
    ToolRun run = RunTool(dir / "project", {"../menus/acad.mnu", "c:/cad"});
    WriteWholeFile(done, "");
    EXPECT_EQ(grabber.Wait(), 0) << "alice opened the work file";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(Protection(dir / "menus/acad.mnu"), "416 1001:1001\n"));  // 0640
  }
}

// The new text reaches the menu from the file that was written, never by
// the work file's name, which others who may write the directory could
// swap for a file of theirs at the last instant.
TEST(SeveralUsers, TheWorkFileIsNeverRenamedByItsName) {
  GV_NEEDS("strace");
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
  const std::string log = dir / "trace.log";
  ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"},
                        {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", log, "-e",
                         "trace=rename,renameat,renameat2,link,linkat"});
  EXPECT_EQ(run.status, 0) << run.output;
  std::string trace = ReadWholeFile(log);
  EXPECT_FALSE(Has(trace, "\"acadmnu.$gv\", ")) << trace;
  EXPECT_TRUE(Has(trace, "linkat(AT_FDCWD, \"/proc/self/fd/")) << trace;
  EXPECT_TRUE(Has(trace, "\"acad.mnu\", RENAME_EXCHANGE)")) << trace;
}

// Entries that a directory's default ACL would give every new file, and a
// leftover's ACL, never reach a menu that had none.
TEST(SeveralUsers, TheNewMenuIsNeverMoreReadableThanTheOld) {
  GV_NEEDS("setfacl");
  ScratchDir dir;
  OpenUp(dir);
  MakeDirectory(dir / "menus");
  MakeDirectory(dir / "work");
  WriteWholeFile(dir / "menus/acad.mnu", ItemMenu(3));
  ASSERT_EQ(::chmod((dir / "menus/acad.mnu").c_str(), 0640), 0);
  ASSERT_EQ(Shell(dir.path(), "setfacl -d -m u:1002:rwx work menus && echo ok"), "ok\n");
  const std::string before = Protection(dir / "menus/acad.mnu");
  ToolRun run = RunTool(dir / "work", {"../menus/acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Protection(dir / "menus/acad.mnu"), before);
  EXPECT_EQ(Protection(dir / "menus/acad.GV$"), before);
}

// A member of the menu's group keeps the group, and says that the owner
// could not be kept; root keeps both.
TEST(SeveralUsers, OwnerAndGroupAreKeptOrSaidLost) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* name;
    std::vector<std::string> wrapper;
    const char* owner;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {"root", {}, "1003:1005", ""},
      {"a member of the group", AsUser(1001, 1001, {"1005"}), "1001:1005",
       "==> Warning: acad.mnu could not keep its owner 1003: access denied.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    OpenUp(dir);
    MakeDirectory(dir / "shared");
    WriteWholeFile(dir / "shared/acad.mnu", ItemMenu(3));
    ASSERT_EQ(Shell(dir.path(),
                    "chown -R 1003:1005 shared && chmod 775 shared && chmod 664 shared/acad.mnu "
                    "&& echo ok"),
              "ok\n");
    ToolRun run = RunTool(dir / "shared", {"acad.mnu", "c:/cad"}, c.wrapper);
    EXPECT_EQ(run.status, 0) << c.name << run.output;
    if (*c.line != '\0') {
      EXPECT_TRUE(Has(run.said(), c.line)) << c.name << run.output;
    }
    std::string protection = Protection(dir / "shared/acad.mnu");
    EXPECT_TRUE(Has(protection, std::string("436 ") + c.owner + "\n")) << c.name << protection;
  }
}

// What a killed root run left is no stop for root, whoever it belonged to;
// another user's is refused for a user, with its owner named.
TEST(SeveralUsers, LeftoversOfKilledRuns) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* name;
    std::vector<std::string> wrapper;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"root, after a run on alice's menu", {}, 0, "modified successfully"},
      {"bob", AsUser(kBob, kBob), 5, "==> acadmnu.$gv belongs to user 1002, whose run left it"},
  };
  bool rootCase = true;
  for (const Case& c : cases) {
    ScratchDir dir;
    OpenUp(dir, 01777);  // sticky: bob may not remove alice's file
    WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
    WriteWholeFile(dir / kWork, "half a menu");
    if (rootCase) WriteWholeFile(dir / "acadmnu.$gv.gvlock", "");  // a lock nobody holds
    rootCase = false;
    ASSERT_EQ(Shell(dir.path(), "chmod 666 acad.mnu && chown 1002:1002 acadmnu.\\$gv && echo ok"),
              "ok\n");
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"}, c.wrapper);
    EXPECT_EQ(run.status, c.status) << c.name << run.output;
    EXPECT_TRUE(Has(run.said(), c.line)) << c.name << run.output;
    EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"),
              c.status == 0 ? PassForCad(ItemMenu(3)) : ItemMenu(3))
        << c.name;
  }
}

// A root run killed after it made its work file in her directory (a
// deployment run on her menu) leaves a file of root's, 0600: her next run
// removes it as any leftover, where she may.
TEST(SeveralUsers, RootsLeftoverWorkFileStopsNoRunOfTheDirectorysOwner) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  ScratchDir dir;
  OpenUp(dir);
  MakeDirectory(dir / "home");
  WriteWholeFile(dir / "home/acad.mnu", ItemMenu(3));
  WriteWholeFile(dir / "home/acadmnu.$gv", "half a menu");
  ASSERT_EQ(Shell(dir.path(),
                  "chown -R 1002:1002 home && chown 0:0 home/acadmnu.\\$gv && "
                  "chmod 600 home/acadmnu.\\$gv && echo ok"),
            "ok\n");
  ToolRun run = RunTool(dir / "home", {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "home/acad.mnu"), PassForCad(ItemMenu(3)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir / "home/acadmnu.$gv")))
      << run.output;
}

// A removal with nothing to do writes nothing, so a user who may write her
// menu but neither its directory nor the current one gets her answer.
TEST(SeveralUsers, ARemovalWithNothingToDoNeedsNoDirectoryItMayWrite) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  const struct {
    const char* name;
    std::string menu;
    int status;
    const char* line;
  } cases[] = {
      {"no block", ItemMenu(3), 0,
       "==> Menu acad.mnu holds no GLENTAVOR menu; nothing was changed."},
      {"a POP10 section of its own", ItemMenu(3) + "***POP10\n[Mine]\n", 1, "POP10"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    OpenUp(dir);
    MakeDirectory(dir / "cad");
    WriteWholeFile(dir / "cad/acad.mnu", c.menu);
    ASSERT_EQ(Shell(dir.path(), "chmod 755 cad && chmod 666 cad/acad.mnu && echo ok"), "ok\n");
    ToolRun run = RunTool(dir / "cad", {"--remove", "acad.mnu"}, AsUser(kAlice, kAlice));
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
    EXPECT_TRUE(Has(run.said(), c.line)) << c.name << "\n" << run.output;
    EXPECT_EQ(ReadWholeFile(dir / "cad/acad.mnu"), c.menu) << c.name;
  }
}

// Only those who may replace the menu can take its lock: a user who may
// read it, and locks it, holds up no run.
TEST(SeveralUsers, AReaderCannotHoldUpRuns) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  ScratchDir dir;
  OpenUp(dir);
  WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  OtherUser reader(kBob, [&] {
    int fd = ::open((dir / "acad.mnu").c_str(), O_RDONLY);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    char go = 0;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 2;
    // And the lock file, where she could make one.
    int lockFile = ::open((dir / "acadmnu.$gv.gvlock").c_str(), O_RDWR | O_CREAT, 0666);
    if (::write(fromChild[1], lockFile < 0 ? "n" : "y", 1) != 1) return 3;
    return ::read(toChild[0], &go, 1) == 1 ? 0 : 4;
  });
  char made = 0;
  ASSERT_EQ(::read(fromChild[0], &made, 1), 1);
  EXPECT_EQ(made, 'n') << "a reader could make the lock file";
  ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Has(run.said(), "Waiting")) << run.output;
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

// Where a run of this account would fail before it writes anything, --check
// says "unwritable:" with the status that run ends with, so that a login
// script or a deployment tool does not run it again and again: a current
// directory the account may not write (for the work file), a link at the
// lock file's name, and root's lock file that the account may neither open
// nor replace in a sticky directory. The check takes no lock and writes
// nothing; the run, for each case, ends with the status the check gave.
TEST(SeveralUsers, ACheckSaysUnwritableWhereTheRunWouldFailBeforeItWrites) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  const std::string lock = "acadmnu.$gv.gvlock";
  const struct {
    const char* name;
    const char* setUp;  // in the scratch directory, as root; the menu is menus/acad.mnu
    const char* workDir;
    int status;
    std::string cannot;  // what the check says the run cannot do, and why
  } cases[] = {
      {"a current directory nobody may write", "mkdir -m 555 work", "work", 5,
       "make the work file acadmnu.$gv in {dir}/work: access denied"},
      {"a link at the lock file's name", "ln -s /dev/null menus/acadmnu.\\$gv.gvlock", "menus", 5,
       "take the lock file " + lock + " in {dir}/menus: a symbolic link, not a lock file"},
      {"root's lock file that may be neither opened nor replaced",
       "chmod 1777 menus && : >menus/acadmnu.\\$gv.gvlock && chmod 600 menus/acadmnu.\\$gv.gvlock",
       "menus", 154,
       "take the lock file " + lock +
           " in {dir}/menus: it is root's, and this account may "
           "neither open nor replace it"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    OpenUp(dir);
    MakeDirectory(dir / "menus");
    WriteWholeFile(dir / "menus/acad.mnu", ItemMenu(3));
    ASSERT_EQ(Shell(dir.path(), std::string("chmod 777 menus && chown 1003 menus/acad.mnu && ") +
                                    c.setUp + " && echo ok"),
              "ok\n")
        << c.name;
    std::string cannot = c.cannot;
    cannot.replace(cannot.find("{dir}"), 5, dir.path());
    const auto before = dir.Files();
    ToolRun check =
        RunTool(dir / c.workDir, {"--check", dir / "menus/acad.mnu", "c:/cad"}, AsUser(kBob, kBob));
    EXPECT_EQ(check.status, c.status) << c.name << "\n" << check.output;
    EXPECT_EQ(check.output, "unwritable: " + (dir / "menus/acad.mnu") +
                                " holds no GLENTAVOR menu; a run would add the one for C:/CAD, "
                                "but cannot " +
                                cannot + ".\n")
        << c.name;
    EXPECT_EQ(dir.Files(), before) << c.name;
    ToolRun run = RunTool(dir / c.workDir, {dir / "menus/acad.mnu", "c:/cad"}, AsUser(kBob, kBob));
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
    EXPECT_EQ(ReadWholeFile(dir / "menus/acad.mnu"), ItemMenu(3)) << c.name;
  }
}

// With standard input and output closed, no file of the run becomes the
// console: the menu gets the new text and nothing else.
TEST(SeveralUsers, ClosedStandardDescriptorsAreNoFiles) {
  for (const char* closed : {"<&- >&-", "<&- >&- 2>&-", ">&-"}) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
    ToolRun run = RunCommand(
        dir.path(), {"sh", "-c", std::string("\"$0\" acad.mnu c:/cad ") + closed + "; echo $?",
                     test::HostPath(GVMENU_BINARY)});
    EXPECT_EQ(run.output, "0\n") << closed;
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{
                               {"acad.mnu", PassForCad(ItemMenu(3))}, {"acad.GV$", ItemMenu(3)}}))
        << closed;
  }
}

// The bound of a wait holds whatever the signal mask: it needs no alarm.
TEST(SeveralUsers, TheWaitIsBoundedWithAlarmsBlocked) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
  int fd = ::open((dir / "acadmnu.$gv.gvlock").c_str(), O_RDWR | O_CREAT, 0600);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  sigset_t alarm;
  sigset_t old;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm, &old), 0);
  test::FakeConsole console;
  int status = test::RunInProcess(dir.path(), {"acad.mnu", "c:/cad"}, &console);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
  ::close(fd);
  EXPECT_EQ(status, 154) << console.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), ItemMenu(3));
}

// Names that no file system call should take for the file.
TEST(SeveralUsers, AMenuNameEndingInASlashIsNoFile) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", ItemMenu(3));
  ToolRun run = RunTool(dir.path(), {"acad.mnu/", "c:/cad"});
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_TRUE(Has(run.said(), "==> Cannot open acad.mnu/ for update: not a file.")) << run.output;
  EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"acad.mnu", ItemMenu(3)}}));
}

}  // namespace
}  // namespace gv
