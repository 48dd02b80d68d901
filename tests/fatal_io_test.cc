// A fatal I/O error at each place it can happen: the line that scripts read
// and the line that tells the user which file, where and why.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "support/fake_run.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

// A POP10 section of the menu's own: the run closes the files and stops.
const std::string kOwnPop10 = test::CrLf({"***POP10", "[Mine]", "[Item]^c^citem"});
// A GLENTAVOR title whose block breaks off: the pass goes back to copy it.
const std::string kBrokenBlock = test::CrLf({"***POP10", "[* GV *]", "[Mine]"});

TEST(FatalIoError, NamesTheFileTheDirectoryTheOperationAndTheCause) {
  struct Case {
    const char* name;
    std::string menu;  // the text of acad.mnu
    Fault fault;
    const char* runtimeError;
    const char* line;
    int status;
    // Where the menu must be closed before a rename onto it, the file the
    // run looked at is closed before the locks, and opened anew.
    bool closedBeforeRename = false;
  };
  const Case cases[] = {
      {"closing the menu after its first look", kMenu,
       Fault{Op::kClose, "acad.mnu", 1, test::IoError()}, "Runtime error 150 at 0001:0008.",
       "==> Cannot close the menu acad.mnu after its first look: input/output error.", 150, true},
      // Opened for a first look, then again under the locks.
      {"opening the menu", kMenu, Fault{Op::kOpenRead, "acad.mnu", 2, test::AccessDenied()},
       "Runtime error 005 at 0001:0010.",
       "==> Cannot open the menu acad.mnu for reading: access denied.", 5, true},
      {"creating the work file", kMenu,
       Fault{Op::kCreateNew, "acadmnu.$gv", 1, test::AccessDenied()},
       "Runtime error 005 at 0001:0020.",
       "==> Cannot create the work file acadmnu.$gv in /srv/cad: access denied.", 5},
      {"closing the menu", kOwnPop10, Fault{Op::kClose, "acad.mnu", 1, test::IoError()},
       "Runtime error 150 at 0001:0030.", "==> Cannot close the menu acad.mnu: input/output error.",
       150},
      {"syncing the work file", kMenu, Fault{Op::kSync, "acadmnu.$gv", 1, test::DiskFull()},
       "Runtime error 101 at 0001:0040.",
       "==> Cannot sync and close the work file acadmnu.$gv in /srv/cad: disk full.", 101},
      {"reading the menu", kMenu, Fault{Op::kRead, "acad.mnu", 1, test::IoError()},
       "Runtime error 150 at 0002:0010.", "==> Cannot read the menu acad.mnu: input/output error.",
       150},
      {"going back in the menu", kBrokenBlock, Fault{Op::kSeek, "acad.mnu", 1, test::IoError()},
       "Runtime error 150 at 0002:0020.",
       "==> Cannot go back in the menu acad.mnu to copy lines after all: input/output error.", 150},
      {"writing the work file", kMenu, Fault{Op::kWrite, "acadmnu.$gv", 1, test::DiskFull()},
       "Runtime error 101 at 0002:0030.",
       "==> Cannot write the work file acadmnu.$gv in /srv/cad: disk full.", 101},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.renameNeedsTargetClosed = c.closedBeforeRename;
    fs.Put("acad.mnu", c.menu, 0640);
    fs.Plan(c.fault);
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), c.status) << c.name;
    const std::string lines = std::string(c.runtimeError) + "\n" + c.line + "\n";
    // The two lines end the output: nothing is said after them.
    ASSERT_GE(console.said.size(), lines.size()) << c.name;
    EXPECT_EQ(console.said.substr(console.said.size() - lines.size()), lines) << c.name << "\n"
                                                                              << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, c.menu) << c.name;
  }
}

TEST(FatalIoError, NamesTheMenuAsTypedAndTheWorkFilesDirectoryWhereKnown) {
  struct Case {
    const char* menu;
    const char* currentDirectory;
    Fault fault;
    const char* line;
  };
  const Case cases[] = {
      {"Menus/Acad.mnu", "/srv/cad", Fault{Op::kRead, "Menus/Acad.mnu", 1, test::IoError()},
       "==> Cannot read the menu Menus/Acad.mnu: input/output error."},
      // A current directory that was removed meanwhile has no name.
      {"Menus/Acad.mnu", "", Fault{Op::kWrite, "acadmnu.$gv", 1, test::DiskFull()},
       "==> Cannot write the work file acadmnu.$gv in the current directory: disk full."},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddDirectory("Menus");
    fs.Put(c.menu, kMenu, 0640);
    fs.currentDirectory = c.currentDirectory;
    fs.Plan(c.fault);
    FakeConsole console;
    (void)RunMenuModifier({c.menu, "c:/cad"}, fs, console);
    EXPECT_NE(console.said.find(std::string(c.line) + "\n"), std::string::npos) << console.said;
  }
}

}  // namespace
}  // namespace gv
