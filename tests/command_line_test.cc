// The tool as a command of the shell: where each line goes, how options
// are read, and that a line that cannot be written is a failure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/reports.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::ConsoleLines;
using test::CrLf;
using test::ReadWholeFile;
using test::RunTool;
using test::ScratchDir;
using test::ShownName;
using test::ToolRun;
using test::WriteWholeFile;

const std::string kMenu = CrLf({"***POP1", "[Line]^c^cline"});

std::string Banner() { return ConsoleLines(BannerLines()); }

std::string Installed(const std::string& menu) {
  bool written = false;
  return test::ReferencePass(menu, "C:/CAD", &written);
}

// Standard output gets what was asked for (the banner, the report of a run
// that went well, the check's answer); standard error what went wrong,
// each line ended as the system ends lines.
TEST(CommandLine, WhatWentWrongGoesToStandardErrorTheRestToStandardOutput) {
  const std::string menu = ShownName("acad.mnu");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string before;  // acad.mnu; none where empty
    int status;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"an install",
       {"acad.mnu", "c:/cad"},
       kMenu,
       0,
       Banner() + ConsoleLines({"", "Menu " + menu + " was modified successfully.",
                                "Old menu is renamed to " + ShownName("acad.GV$")}),
       ""},
      {"a run with nothing to do",
       {"acad.mnu", "c:/cad"},
       Installed(kMenu),
       0,
       Banner() + ConsoleLines({"", "==> Menu " + menu +
                                        " already holds the GLENTAVOR menu for C:/CAD; nothing "
                                        "was changed."}),
       ""},
      {"a menu that is not there",
       {"acad.mnu", "c:/cad"},
       "",
       2,
       Banner(),
       ConsoleLines({"==> Cannot open " + menu + " for update: file not found."})},
      {"a menu with a POP10 section of its own",
       {"acad.mnu", "c:/cad"},
       CrLf({"***POP10", "[Mine]"}),
       1,
       Banner(),
       ConsoleLines({"", "==> POP10 already exists in " + menu + "!",
                     "==> GLENTAVOR PULL DOWN MENU NOT AVAILABLE.",
                     "==> See GV.DOC for instructions on how to access GLENTAVOR through",
                     "    the ACAD command line."})},
      {"too few arguments", {"acad.mnu"}, kMenu, 64, Banner(), ConsoleLines({UsageLine()})},
      {"a check",
       {"--check", "acad.mnu", "c:/cad"},
       kMenu,
       10,
       ConsoleLines({"absent: " + menu +
                     " holds no GLENTAVOR menu; a run would add the one for "
                     "C:/CAD."}),
       ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (!c.before.empty()) WriteWholeFile(dir / "acad.mnu", c.before);
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << c.name;
    // The own POP10's report says more than this, below the lines compared.
    EXPECT_EQ(run.output, c.output) << c.name;
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors) << c.name;
  }
}

// Options come before the operands, "--" ends them, and anything else that
// begins with "-" there is named as an unknown option (64), as is a second
// mode; nothing is looked at then.
TEST(CommandLine, OptionsEndAtTheFirstOperandOrAtTwoDashes) {
  const std::string unknown =
      ": the options are --check, --remove, --help and --version, and -- "
      "ends them.";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"an unknown option",
       {"--bogus", "x", "y"},
       64,
       ConsoleLines({"==> unknown option --bogus" + unknown, UsageLine()})},
      {"a short one",
       {"-x", "-odd.mnu", "c:/cad"},
       64,
       ConsoleLines({"==> unknown option -x" + unknown, UsageLine()})},
      {"an unknown option behind a mode",
       {"--remove", "--bogus", "-odd.mnu"},
       64,
       ConsoleLines({"==> unknown option --bogus" + unknown, RemoveUsageLine()})},
      {"two modes",
       {"--check", "--remove", "-odd.mnu"},
       64,
       ConsoleLines({"==> --check and --remove cannot be given together: give one of them.",
                     RemoveUsageLine()})},
      {"a menu behind --", {"--", "-odd.mnu", "c:/cad"}, 0, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "-odd.mnu", kMenu);
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    const std::string expected = c.status == 0 ? Installed(kMenu) : kMenu;
    EXPECT_EQ(ReadWholeFile(dir / "-odd.mnu"), expected) << c.name;
  }
  // A check behind "--" too.
  ScratchDir dir;
  WriteWholeFile(dir / "-odd.mnu", kMenu);
  ToolRun check = RunTool(dir.path(), {"--check", "--", "-odd.mnu", "c:/cad"});
  EXPECT_EQ(check.status, 10) << check.errors;
}

// A menu that is not there, where the GLENTAVOR directory given is a file
// (cad/gv, whose directory is not there on any system, stands for c:/cad):
// the line says the arguments may be swapped, for a run and for a check;
// where the directory is no file, nothing is said of it.
TEST(CommandLine, SwappedArgumentsAreSaidSo) {
  struct Case {
    std::vector<std::string> args;
    std::string how;
    std::string swapped;
  };
  const std::string menu = ShownName("cad/gv");
  const std::string hint =
      "==> acad.mnu is a file: the arguments may be swapped. The menu file "
      "comes first, as in ";
  const Case cases[] = {
      {{"cad/gv", "acad.mnu"}, "update", hint + "gvmenu acad.mnu cad/gv."},
      {{"--check", "cad/gv", "acad.mnu"}, "reading", hint + "gvmenu --check acad.mnu cad/gv."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 3) << c.how;
    EXPECT_EQ(run.errors,
              ConsoleLines(
                  {"==> Cannot open " + menu + " for " + c.how + ": path not found.", c.swapped}))
        << c.how;
    EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu);
  }
  ScratchDir dir;
  ToolRun run = RunTool(dir.path(), {"cad/gv", "acad.mnu"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.errors, ConsoleLines({"==> Cannot open " + menu + " for update: path not found."}));
}

#ifndef _WIN32
// A line that cannot be written (here: standard output on a full device)
// is a failure where the status would otherwise say that all went well or
// that an answer came. A run that cannot write its banner stops before it
// touches the menu.
TEST(CommandLine, ALineThatCannotBeWrittenIsAFailure) {
  const std::vector<std::string> toFull = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  const std::string lost = ConsoleLines({"==> Cannot write to standard output: disk full."});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"the help", {"--help"}, 101, lost},
      {"the version", {"-V"}, 101, lost},
      {"a check's answer", {"--check", "acad.mnu", "c:/cad"}, 101, lost},
      {"a run", {"acad.mnu", "c:/cad"}, 101, lost},
      // Its banner is lost before the menu is looked at.
      {"a run on a menu that is not there", {"nothere.mnu", "c:/cad"}, 101, lost},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    ToolRun run = RunTool(dir.path(), c.args, toFull);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"acad.mnu", kMenu}})) << c.name;
  }
  // A failure whose lines go to a full standard error keeps its status.
  ScratchDir dir;
  ToolRun failed = RunTool(dir.path(), {"nothere.mnu", "c:/cad"},
                           {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/full"});
  EXPECT_EQ(failed.status, 2);
}
#endif

}  // namespace
}  // namespace gv
