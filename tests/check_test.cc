// What --check answers a script, against the fake: its one line on
// standard output, what went wrong on standard error, and for a menu that a
// run would change but could not write, the status that run would fail
// with. Writability is asked only where a run would write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/driver.h"
#include "support/fake_run.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

const std::string kMenuPath = "/srv/menus/acad.mnu";

std::string Installed(const std::string& prefix) { return test::Installed(kMenu, prefix); }

bool AskedWhetherWritable(const FakeFileSystem& fs) {
  const std::string kind = std::to_string(static_cast<int>(Op::kMayWrite)) + " ";
  return std::any_of(fs.journal().begin(), fs.journal().end(),
                     [&](const std::string& call) { return call.rfind(kind, 0) == 0; });
}

TEST(Check, AnswersOnStandardOutputWithTheStatusARunWouldEndWith) {
  const std::string absent =
      kMenuPath + " holds no GLENTAVOR menu; a run would add the one for C:/CAD";
  struct Case {
    const char* name;
    std::string menu;  // "" for none
    std::string output;
    std::string errors;
    Fault fault;
    std::uint32_t mode;     // of the menu
    std::uint32_t dirMode;  // of its directory, root's; the check is user 1000's
    int status;
    bool asked;  // whether writability was asked
  };
  const Fault none;
  const Case cases[] = {
      {"absent", kMenu, "absent: " + absent + ".", "", none, 0644, 0777, 10, true},
      {"installed, read-only", Installed("c:/cad"),
       "installed: " + kMenuPath +
           " holds the GLENTAVOR menu for C:/CAD; a run would change nothing.",
       "", none, 0444, 0755, 0, false},
      {"absent, read-only", kMenu,
       "unwritable: " + absent + ", but cannot open " + kMenuPath + " for update: read-only file.",
       "", none, 0444, 0777, 5, true},
      {"outdated, in a directory the user may not write", Installed("d:/old"),
       "unwritable: " + kMenuPath +
           " holds the GLENTAVOR menu for D:/OLD; a run would replace it with the one for "
           "C:/CAD, but cannot make or replace files in the directory of " +
           kMenuPath + ": access denied.",
       "", none, 0666, 0755, 5, true},
      {"absent, and the system cannot tell", kMenu,
       "unwritable: " + absent + ", but cannot open " + kMenuPath +
           " for update: input/output error.",
       "", Fault{Op::kMayWrite, kMenuPath, 1, test::IoError()}, 0644, 0777, 150, true},
      {"not to be opened", kMenu,
       "unwritable: a run cannot open " + kMenuPath + " for update: access denied.", "",
       Fault{Op::kOpenRead, kMenuPath, 1, test::AccessDenied()}, 0644, 0777, 5, false},
      {"not to be read", kMenu, "",
       "Runtime error 150 at 0002:0010.\n==> Cannot read the menu " + kMenuPath +
           ": input/output error.",
       Fault{Op::kRead, kMenuPath, 1, test::IoError()}, 0644, 0777, 150, false},
      {"missing", "", "", "==> Cannot open " + kMenuPath + " for reading: file not found.", none,
       0644, 0777, 2, false},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.user = 1000;
    fs.AddDirectory("/srv");
    fs.SetDirectory("/srv/menus", 0, c.dirMode);
    if (!c.menu.empty()) fs.Put(kMenuPath, c.menu, c.mode);
    if (c.fault.op != Op::kAny) fs.Plan(c.fault);
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"--check", kMenuPath, "c:/cad"}, fs, console), c.status) << c.name;
    auto line = [](const std::string& text) { return text.empty() ? text : text + "\n"; };
    EXPECT_EQ(console.output, line(c.output)) << c.name;
    EXPECT_EQ(console.errors, line(c.errors)) << c.name;
    EXPECT_EQ(AskedWhetherWritable(fs), c.asked) << c.name;
  }
}

// The same menus: a FIFO is never opened, and a name that leads into a
// directory is no menu a run could update either.
TEST(Check, AnswersForWhatIsNoRegularFileWithoutOpeningIt) {
  FakeFileSystem fs;
  fs.PutFifo("/srv/menus/fifo.mnu");
  fs.AddDirectory("/srv/menus/sub");
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/menus/fifo.mnu",
       "unwritable: a run cannot open /srv/menus/fifo.mnu for update: not a regular file.\n"},
      {"/srv/menus/sub",
       "unwritable: a run cannot open /srv/menus/sub for update: is a directory.\n"}};
  for (const auto& [menu, line] : cases) {
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"--check", menu, "c:/cad"}, fs, console), 5) << menu;
    EXPECT_EQ(console.output, line);
    EXPECT_EQ(console.errors, "");
  }
  const std::string opened = std::to_string(static_cast<int>(Op::kOpenRead)) + " ";
  for (const std::string& call : fs.journal()) EXPECT_NE(call.rfind(opened, 0), 0u) << call;
}

// Where a run would fail before it writes anything, beyond the menu and
// its directory: a current directory it may not write (the work file's),
// and a lock file there or beside the menu that no run of this user can
// take, judged on a look at its name alone. Where a run could take it, the
// check says a run would add the block; it writes nothing either way.
TEST(Check, SaysUnwritableWhereTheRunWouldStopBeforeItWrites) {
  const std::string absent =
      kMenuPath + " holds no GLENTAVOR menu; a run would add the one for C:/CAD";
  const std::string lock = "acadmnu.$gv.gvlock";
  struct Case {
    const char* name;
    std::string dir;       // of the lock file: "." is the current directory, /srv/cad
    const char* lockKind;  // at the lock's name there: "", "link", "file"
    std::string output;
    std::uint32_t dirMode;  // root's
    std::uint32_t lockOwner;
    std::uint32_t lockMode;
    int status;
  };
  const std::string lockedOut = ", and this account may neither open nor replace it.";
  const Case cases[] = {
      {"a current directory the user may not write", ".", "",
       "unwritable: " + absent +
           ", but cannot make the work file acadmnu.$gv in /srv/cad: " + "access denied.",
       0555, 0, 0, 5},
      {"a link at the lock's name", ".", "link",
       "unwritable: " + absent + ", but cannot take the lock file " + lock +
           " in /srv/cad: a symbolic link, not a lock file.",
       0777, 0, 0, 5},
      {"root's lock file in a sticky directory, for root alone", ".", "file",
       "unwritable: " + absent + ", but cannot take the lock file " + lock +
           " in /srv/cad: it is user 0's" + lockedOut,
       01777, 0, 0600, 154},
      {"root's lock file in a sticky directory, open to all", ".", "file",
       "absent: " + absent + ".", 01777, 0, 0666, 10},
      {"root's lock file for root alone, where it may be replaced", ".", "file",
       "absent: " + absent + ".", 0777, 0, 0600, 10},
      {"the user's own lock file in a sticky directory", ".", "file", "absent: " + absent + ".",
       01777, 1000, 0600, 10},
      {"the menu's own directory, with root's lock file for root alone", "/srv/menus", "file",
       "unwritable: " + absent + ", but cannot take the lock file " + lock +
           " in /srv/menus: it is user 0's" + lockedOut,
       01777, 0, 0600, 154},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.user = 1000;
    fs.AddDirectory("/srv");
    fs.SetDirectory("/srv/menus", 0, 0777);
    fs.Put(kMenuPath, kMenu, 0666);
    fs.SetDirectory(c.dir, 0, c.dirMode);
    const std::string at = c.dir == "." ? lock : c.dir + "/" + lock;
    if (std::string(c.lockKind) == "link") fs.PutSymlink(at, "/dev/null");
    if (std::string(c.lockKind) == "file") {
      fs.Put(at, "", c.lockMode);
      fs.Edit(at).owner = c.lockOwner;
    }
    const auto before = fs.Names();
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"--check", kMenuPath, "c:/cad"}, fs, console), c.status) << c.name;
    EXPECT_EQ(console.output, c.output + "\n") << c.name;
    EXPECT_EQ(console.errors, "") << c.name;
    EXPECT_EQ(fs.Names(), before) << c.name;
  }
}

// A Ctrl-C during a check: "^C" on standard error, beside the other
// lines, and the interrupt status.
TEST(Check, ABreakIsSaidOnStandardError) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu);
  FakeConsole console;
  console.breakPending = true;
  EXPECT_EQ(RunMenuModifier({"--check", "acad.mnu", "c:/cad"}, fs, console), 255);
  EXPECT_EQ(console.output,
            "absent: acad.mnu holds no GLENTAVOR menu; a run would add the one for C:/CAD.\n");
  EXPECT_EQ(console.errors, "^C\n");
}

}  // namespace
}  // namespace gv
