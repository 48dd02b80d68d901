// --check and --remove as real processes on Linux: a removal takes the
// locks a run does and a kill at any instant leaves the old text or the new, a
// check writes nothing and waits for no run. These need strace and setpriv.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "support/needs.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/started_tool.h"

namespace gv {
namespace {

using test::CrLf;
using test::HeldByAnotherRun;
using test::ReadWholeFile;
using test::RunTool;
using test::ScratchDir;
using test::Started;
using test::ToolRun;
using test::WriteWholeFile;

const std::string kMenu = CrLf({"***POP1", "[Line]^c^cline", "**sub"});

std::string Installed() { return test::Installed(kMenu, "C:/CAD"); }

using test::Has;

void PutInstalled(const ScratchDir& dir) {
  WriteWholeFile(dir / "acad.mnu", Installed());
  WriteWholeFile(dir / "acad.GV$", kMenu);
}

// Killed at the nth call of each kind that changes or syncs a file: the
// menu holds the installed text or the menu from before, the backup stays
// as it was, and a removal afterwards finishes the job.
TEST(DeployLocks, ARemovalKilledAtAnyInstantLeavesTheOldTextOrTheNew) {
  GV_NEEDS("strace");
  int kills = test::KillAtEveryCall(
      {"--remove", "acad.mnu"}, PutInstalled, [](const ScratchDir& dir, const std::string& where) {
        std::string menu = ReadWholeFile(dir / "acad.mnu");
        EXPECT_TRUE(menu == Installed() || menu == kMenu) << where;
        EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu) << where;
        ToolRun next = RunTool(dir.path(), {"--remove", "acad.mnu"});
        EXPECT_EQ(next.status, 0) << where << next.output;
        EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << where;
        EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu) << where;
      });
  EXPECT_GT(kills, 20);
}

// A removal waits for the menu's lock before it looks at the menu; a check,
// and a run that finds its block in place, only read it, take no lock and
// answer at once.
TEST(DeployLocks, ARemovalWaitsForTheMenusLockAnInPlaceRunAndACheckDoNot) {
  ScratchDir dir;
  PutInstalled(dir);
  HeldByAnotherRun other(dir / "acad.mnu");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "acad.mnu", "c:/cad"},
                                               std::vector<std::string>{"acad.mnu", "c:/cad"}}) {
    ToolRun look = RunTool(dir.path(), args);
    EXPECT_EQ(look.status, 0) << look.output;
    EXPECT_FALSE(Has(look.output, "Waiting")) << look.output;
  }
  Started run(dir.path(), {"--remove", "acad.mnu"});
  const std::string waiting = "==> Waiting for acad.mnu, which another run is using.\r\n";
  ASSERT_TRUE(run.ReadUntil(waiting)) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), Installed());
  other.Release();
  EXPECT_EQ(run.Wait(), 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "acad.GV$"), kMenu);
}

// Every call that could change a file, traced: a check opens the menu for
// reading only, creates, renames and removes nothing, and writes to its
// standard output alone.
TEST(DeployLocks, ACheckWritesNothing) {
  GV_NEEDS("strace");
  for (bool installed : {true, false}) {
    ScratchDir dir;
    ScratchDir traces;
    WriteWholeFile(dir / "acad.mnu", installed ? Installed() : kMenu);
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
              (std::map<std::string, std::string>{{"acad.mnu", installed ? Installed() : kMenu}}));
  }
}

// A user who may not read the menu, or not write its directory: the check
// answers with the status the run of that user fails with, and the run
// changes nothing.
TEST(DeployLocks, ACheckByAUserWhoMayNotWriteTheMenuAnswersWithTheRunsStatus) {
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
