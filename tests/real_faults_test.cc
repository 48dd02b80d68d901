// Real failures of the replacement, forced as root: a full disk, a refused
// rename, a file that may not be replaced, a user who may not write beside
// the menu. These need strace, unshare, chattr and setpriv; where one is
// missing the test fails rather than passing unseen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/needs.h"
#include "support/private_mounts.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

const std::string kEarlier = "earlier backup\r\n";

// The tool run under strace with these options. LeakSanitizer cannot work
// under ptrace, so a sanitized build runs without it there.
std::vector<std::string> Traced(std::vector<std::string> options) {
  std::vector<std::string> wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

// The menu and its earlier backup in `dir`/menus, the work directory `dir`/work.
void PutMenu(const ScratchDir& dir, const std::string& menu) {
  ::mkdir((dir / "menus").c_str(), 0755);
  ::mkdir((dir / "work").c_str(), 0755);
  ::chmod((dir / "work").c_str(), 0777);
  WriteWholeFile(dir / "menus/acad.mnu", menu);
  WriteWholeFile(dir / "menus/acad.GV$", kEarlier);
}

// The files below `sub` in `dir`, by their names there.
std::map<std::string, std::string> FilesUnder(const ScratchDir& dir, const std::string& sub) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : dir.Files()) {
    if (name.rfind(sub + "/", 0) == 0) files[name.substr(sub.size() + 1)] = bytes;
  }
  return files;
}

void ExpectUntouched(const std::map<std::string, std::string>& menus, const std::string& menu) {
  EXPECT_EQ(menus,
            (std::map<std::string, std::string>{{"acad.mnu", menu}, {"acad.GV$", kEarlier}}));
}

TEST(RealFaults, DiskFullWhileTheNewTextIsCopiedBesideTheMenu) {
  GV_NEEDS(test::kAsRoot, "unshare");
  ScratchDir dir;
  const std::string menu = ItemMenu(1500);  // about 30 KiB: the copy does not fit in 64 KiB
  PutMenu(dir, menu);
  // The menus directory becomes a small file system of its own, so the work
  // file must be copied into it; its state is saved before the mount goes.
  const std::string script =
      "set -e; mnt=$1/menus; mkdir $1/seed $1/after; cp -a $mnt/. $1/seed/;"
      "small_fs 64k $mnt; cp -a $1/seed/. $mnt/;"
      "set +e; cd $1/work; \"$2\" $mnt/acad.mnu c:/cad; s=$?;"
      "cp -a $mnt/. $1/after/; exit $s";
  ToolRun run = RunTool(dir.path(), {}, test::InPrivateMounts(script, {dir.path()}));
  if (run.status == test::kNoPrivateMount) GTEST_SKIP() << test::kNoPrivateMountWhy;
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_TRUE(Has(run.said(), "==> Cannot put the new text in place of " + dir / "menus/acad.mnu" +
                                  ": " + dir / "menus/acad.mnu.gvnew: disk full.\n"))
      << run.output;
  std::map<std::string, std::string> after = FilesUnder(dir, "after");
  ExpectUntouched(after, menu);
  EXPECT_EQ(ReadWholeFile(dir / "work/acadmnu.$gv"), PassForCad(menu));
}

TEST(RealFaults, WorkFileOnAFullDisk) {
  GV_NEEDS(test::kAsRoot, "unshare");
  ScratchDir dir;
  const std::string menu = ItemMenu(1500);  // about 30 KiB into a 16 KiB file system
  PutMenu(dir, menu);
  const std::string script =
      "set -e; small_fs 16k $1/work; set +e; cd $1/work;"
      "\"$2\" $1/menus/acad.mnu c:/cad";
  ToolRun run = RunTool(dir.path(), {}, test::InPrivateMounts(script, {dir.path()}));
  if (run.status == test::kNoPrivateMount) GTEST_SKIP() << test::kNoPrivateMountWhy;
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_TRUE(Has(run.said(),
                  "**\nRuntime error 101 at 0002:0030.\n==> Cannot write the work "
                  "file acadmnu.$gv in " +
                      dir / "work" + ": disk full.\n"))
      << run.output;
  ExpectUntouched(FilesUnder(dir, "menus"), menu);
}

// In a sticky directory a user may make the link for the new backup but
// neither rename it onto the earlier backup of another user nor remove it
// again: the run refuses, and names what it had to leave.
TEST(RealFaults, LeftoversThatCannotBeRemovedAreNamed) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  ScratchDir dir;
  const std::string menu = ItemMenu(3);
  PutMenu(dir, menu);
  ::chmod((dir / "menus").c_str(), 01777);
  ::chmod((dir / "menus/acad.mnu").c_str(), 0666);
  ToolRun run = RunTool(dir / "work", {"../menus/acad.mnu", "c:/cad"},
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_TRUE(
      Has(run.said(), "==> Cannot keep the old menu as ../menus/acad.GV$: access denied.\n"))
      << run.output;
  std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
  for (const auto& [name, bytes] : menus) {
    if (name == "acad.mnu" || name == "acad.GV$") continue;
    EXPECT_TRUE(
        Has(run.said(), "==> Warning: could not remove ../menus/" + name + ": access denied.\n"))
        << name << run.output;
  }
  EXPECT_EQ(menus.at("acad.mnu"), menu);
  EXPECT_EQ(menus.at("acad.GV$"), kEarlier);
}

// Hard links refused everywhere, as on FAT or where protected_hardlinks
// forbids them: the backup becomes a synced copy, the earlier backup is
// kept under its number by a rename, and nothing else is left.
TEST(RealFaults, NoHardLinks) {
  GV_NEEDS("strace");
  ScratchDir dir;
  const std::string menu = ItemMenu(3);
  PutMenu(dir, menu);
  ::chmod((dir / "menus/acad.mnu").c_str(), 0640);
  ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"},
                        Traced({"-o", "/dev/null", "-e", "trace=link,linkat", "-e",
                                "inject=link,linkat:error=EPERM"}));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesUnder(dir, "menus"),
            (std::map<std::string, std::string>{
                {"acad.mnu", PassForCad(menu)}, {"acad.GV$", menu}, {"acad.GV$.~1~", kEarlier}}));
  struct stat st;
  ASSERT_EQ(::stat((dir / "menus/acad.GV$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the copy is protected like the menu
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST(RealFaults, RefusedRenameAtEachStep) {
  GV_NEEDS("strace");
  struct Case {
    const char* name;
    const char* inject;  // which rename fails; strace counts each call apart
    const char* line;
  };
  const Case cases[] = {
      // The backup's name is given by a rename that replaces nothing.
      {"the backup", "inject=renameat2:error=EPERM:when=1",
       "==> Cannot keep the old menu as menus/acad.GV$: access denied."},
      // The menu's name is swapped with the new text's.
      {"the menu", "inject=renameat2:error=EPERM:when=2",
       "==> Cannot put the new text in place of menus/acad.mnu: access denied."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string menu = ItemMenu(3);
    PutMenu(dir, menu);
    ToolRun run = RunTool(
        dir.path(), {"menus/acad.mnu", "c:/cad"},
        Traced({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e", c.inject}));
    EXPECT_EQ(run.status, 5) << c.name << run.output;
    EXPECT_TRUE(Has(run.said(), "\n" + std::string(c.line) + "\n")) << c.name << run.output;
    std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
    ExpectUntouched(menus, menu);
    EXPECT_EQ(ReadWholeFile(dir / kWork), PassForCad(menu)) << c.name;
  }
}

// The directories are really synced: the backup's before the swap that
// puts the new text in place, the menu's after it, before the report.
TEST(RealFaults, TheMenusDirectoryIsSyncedAroundTheSwap) {
  GV_NEEDS("strace");
  ScratchDir dir;
  PutMenu(dir, ItemMenu(3));
  const std::string log = dir / "trace.log";
  ToolRun run =
      RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"},
              Traced({"-y", "-s", "200", "-o", log, "-e", "trace=fsync,renameat2,write"}));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string trace = ReadWholeFile(log);
  const std::string menus = dir / "menus";
  const std::size_t swap = trace.find("RENAME_EXCHANGE) = 0");
  ASSERT_NE(swap, std::string::npos) << trace;
  // A sync of the directory itself, by a descriptor strace names it by.
  auto syncedBetween = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = trace.find("fsync(", from); at < to; at = trace.find("fsync(", at + 1)) {
      std::string line = trace.substr(at, trace.find('\n', at) - at);
      if (Has(line, "<" + menus + ">) = 0")) return true;
    }
    return false;
  };
  EXPECT_TRUE(syncedBetween(0, swap)) << trace;
  const std::size_t report = trace.find("was modified successfully");
  ASSERT_NE(report, std::string::npos) << trace;
  EXPECT_TRUE(syncedBetween(swap, report)) << trace;
}

TEST(RealFaults, ImmutableBackupIsNotReplaced) {
  GV_NEEDS(test::kAsRoot, "chattr");
  ScratchDir dir;
  const std::string menu = ItemMenu(3);
  PutMenu(dir, menu);
  ASSERT_EQ(RunCommand(dir.path(), {"chattr", "+i", "menus/acad.GV$"}).status, 0)
      << "chattr +i is needed for this test";
  ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"});
  ASSERT_EQ(RunCommand(dir.path(), {"chattr", "-i", "menus/acad.GV$"}).status, 0);
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_TRUE(Has(run.said(), "==> Cannot keep the old menu as menus/acad.GV$: access denied."))
      << run.output;
  std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
  ExpectUntouched(menus, menu);
}

TEST(RealFaults, UserWhoMayNotWriteBesideTheMenu) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  ScratchDir dir;
  const std::string menu = ItemMenu(3);
  PutMenu(dir, menu);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "menus/acad.mnu").c_str(), 0666);  // the file is writable, its directory is not
  ToolRun run = RunTool(dir / "work", {"../menus/acad.mnu", "c:/cad"},
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // Stopped before the pass: without a lock beside the menu, no run could
  // replace it.
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_TRUE(
      Has(run.said(),
          "==> Cannot take the lock file ../menus/acadmnu.$gv.gvlock for ../menus/acad.mnu: "
          "access denied."))
      << run.output;
  std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
  ExpectUntouched(menus, menu);
  EXPECT_TRUE(FilesUnder(dir, "work").empty());
}

TEST(RealFaults, CtrlCBeforeOrDuringTheReplacement) {
  GV_NEEDS("strace");
  struct Case {
    const char* name;
    const char* inject;  // where the SIGINT arrives
    bool replaced;
  };
  const Case cases[] = {
      {"at the end of the pass", "inject=fsync:signal=SIGINT:when=1", false},
      // The menu's name is swapped with the new text's, or renamed onto it
      // where the file system cannot swap.
      {"while the menu is replaced", "inject=renameat2:signal=SIGINT:when=1", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string menu = ItemMenu(3);
    PutMenu(dir, menu);
    ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"},
                          Traced({"-o", "/dev/null", "-e", c.inject}));
    EXPECT_EQ(run.status, 255) << c.name << run.output;
    std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
    if (c.replaced) {
      EXPECT_TRUE(Has(run.said(), "**\n\n^C\n")) << c.name << run.output;
      EXPECT_EQ(menus, (std::map<std::string, std::string>{{"acad.mnu", PassForCad(menu)},
                                                           {"acad.GV$", menu},
                                                           {"acad.GV$.~1~", kEarlier}}));
    } else {
      EXPECT_TRUE(Has(run.said(), "**\n^C\n")) << c.name << run.output;
      ExpectUntouched(menus, menu);
      EXPECT_EQ(ReadWholeFile(dir / kWork), PassForCad(menu)) << c.name;
    }
  }
}

// sh -c this MENU GVMENU ARGS...: MENU is made writable for everybody and
// the current directory for root alone, then another user runs GVMENU.
constexpr const char* kAsNobodyInAClosedDirectory =
    "chmod 755 . && chmod 666 \"$1\" && shift && "
    "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"";

// A file-server client whose listxattr fails (smbnetfs answers EIO after a
// time-out, and its share answers nothing for seconds after) on the menu:
// where the file system says it keeps no attributes at all, the list is
// never asked for; else the access rules are asked for by name, and kept,
// and the other attributes, which cannot be known, are a warning that names
// the menu and the call. Where even the access rules cannot be read, the
// run stops before anything is renamed, naming the menu and that call.
TEST(RealFaults, AMenuWhoseAttributesCannotBeListed) {
  GV_NEEDS(test::kAsRoot, "strace", "setfacl");
  struct Case {
    const char* name;
    std::vector<std::string> injects;
    std::string line;
    int status;
    bool acl;
  };
  const std::string warning = "could not keep its extended attributes";
  const Case cases[] = {
      {"a file system that keeps none",
       {"inject=flistxattr:error=EIO", "inject=fgetxattr:error=EOPNOTSUPP"},
       "Menu menus/acad.mnu was modified successfully.", 0, false},
      {"no access list", {"inject=flistxattr:error=EIO"},
       "==> Warning: menus/acad.mnu could not keep its extended attributes, which could not be "
       "read: listxattr: input/output error.",
       0, false},
      {"an access list", {"inject=flistxattr:error=EIO"},
       "==> Warning: menus/acad.mnu could not keep its extended attributes, which could not be "
       "read: listxattr: input/output error.",
       0, true},
      {"nor the access list", {"inject=flistxattr,fgetxattr:error=EIO"},
       "menus/acad.mnu: getxattr: input/output error.", 150, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string menu = ItemMenu(3);
    PutMenu(dir, menu);
    const std::string menuPath = dir / "menus/acad.mnu";
    if (c.acl) {
      ToolRun set = RunCommand(dir.path(), {"setfacl", "-m", "u:65534:r", "menus/acad.mnu"});
      ASSERT_EQ(set.status, 0) << set.output;
    }
    std::vector<std::string> options = {"-o", "/dev/null", "-P", menuPath};
    for (const std::string& inject : c.injects) {
      options.push_back("-e");
      options.push_back(inject);
    }
    ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"}, Traced(options));
    EXPECT_EQ(run.status, c.status) << c.name << run.said();
    EXPECT_TRUE(Has(run.said(), c.line)) << c.name << run.said();
    if (c.status == 0 && !Has(c.line, warning)) {
      EXPECT_FALSE(Has(run.said(), warning)) << c.name << run.said();
    }
    std::map<std::string, std::string> menus = FilesUnder(dir, "menus");
    if (c.status != 0) {
      ExpectUntouched(menus, menu);
      continue;
    }
    EXPECT_EQ(menus["acad.mnu"], PassForCad(menu)) << c.name;
    char acl[256];
    const ssize_t n = ::getxattr(menuPath.c_str(), "system.posix_acl_access", acl, sizeof acl);
    EXPECT_EQ(n > 0, c.acl) << c.name;
  }
}

TEST(RealFaults, FatalIoErrorsOfTheSystem) {
  GV_NEEDS(test::kAsRoot, "strace");
  struct Case {
    const char* name;
    std::vector<std::string> wrapper;
    std::string runtimeError;  // "" for a run refused before it took anything
    std::string line;          // what it names, with the work file's directory
    int status;
  };
  ScratchDir probe;
  const std::string menuPath = probe / "menus/acad.mnu";
  const std::string work = "the work file acadmnu.$gv in " + probe / "work";
  const Case cases[] = {
      {"reading the menu fails",
       Traced({"-o", "/dev/null", "-P", menuPath, "-e", "inject=read:error=EIO"}),
       "Runtime error 150 at 0002:0010.",
       "==> Cannot read the menu " + menuPath + ": input/output error.", 150},
      {"syncing the work file fails",
       Traced({"-o", "/dev/null", "-e", "inject=fsync:error=EIO:when=1"}),
       "Runtime error 150 at 0001:0040.",
       "==> Cannot sync and close " + work + ": input/output error.", 150},
      // The directories the walk holds take the last ones; the menu, opened
      // for update after them, finds none: refused before any lock is
      // taken or any file made.
      {"no descriptor left for the menu",
       {"env", "ASAN_OPTIONS=detect_leaks=0", "sh", "-c",
        "exec 3>&- && ulimit -n 6 && exec \"$0\" \"$@\""},
       "",
       "==> Cannot open " + menuPath + " for update: too many open files.",
       4},
      // A user who may update the menu but not write in the current directory.
      {"the current directory is not writable",
       {"sh", "-c", kAsNobodyInAClosedDirectory, "sh", menuPath},
       "Runtime error 005 at 0001:0020.",
       "==> Cannot create " + work + ": access denied.",
       5},
  };
  for (const Case& c : cases) {
    // The same absolute path each time, for strace's path filter.
    std::filesystem::remove_all(std::filesystem::u8path(probe / "menus"));
    std::filesystem::remove_all(std::filesystem::u8path(probe / "work"));
    const std::string menu = ItemMenu(3);
    PutMenu(probe, menu);
    ToolRun run = RunTool(probe / "work", {menuPath, "c:/cad"}, c.wrapper);
    EXPECT_EQ(run.status, c.status) << c.name << run.output;
    const std::string said = c.runtimeError.empty() ? c.line : c.runtimeError + "\n" + c.line;
    EXPECT_TRUE(Has(run.said(), "**\n" + said + "\n")) << c.name << run.output;
    ExpectUntouched(FilesUnder(probe, "menus"), menu);
    if (c.status == 4) {
      EXPECT_TRUE(FilesUnder(probe, "work").empty()) << c.name;
    }
  }
}

TEST(RealFaults, NoOtherProcessIsStarted) {
  GV_NEEDS("strace");
  ScratchDir dir;
  PutMenu(dir, ItemMenu(3));
  const std::string log = dir / "execve.log";
  ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"},
                        Traced({"-o", log, "-e", "trace=execve,execveat,fork,vfork,clone,clone3"}));
  EXPECT_EQ(run.status, 0) << run.output;
  std::string trace = ReadWholeFile(log);
  // Each line is "PID call(arguments) = result"; count the calls by name.
  std::map<std::string, int> calls;
  std::size_t from = 0;
  while (from < trace.size()) {
    std::size_t end = trace.find('\n', from);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(from, end - from);
    std::size_t name = line.find_first_not_of(' ', line.find(' '));
    std::size_t open = line.find('(');
    // A thread of the run's own (a lock's heartbeat) is no other process.
    const bool thread = Has(line, "CLONE_THREAD");
    if (!thread && name != std::string::npos && open != std::string::npos && open > name) {
      ++calls[line.substr(name, open - name)];
    }
    from = end + 1;
  }
  EXPECT_EQ(calls, (std::map<std::string, int>{{"execve", 1}})) << trace;
}

}  // namespace
}  // namespace gv
