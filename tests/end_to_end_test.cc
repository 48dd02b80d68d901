// The real tool in a scratch directory: what it prints, what it leaves on
// disk and its exit status.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/reports.h"
#include "support/reference_pass.h"
#include "support/reference_removal.h"
#include "support/scratch.h"
#ifndef _WIN32
#include "support/needs.h"
#include "support/private_mounts.h"
#endif
#include "version.h"

namespace gv {
namespace {

using test::ConsoleLines;
using test::ConsoleText;
using test::CrLf;
using test::MakeDirectory;
using test::MakeReadOnly;
using test::ReadWholeFile;
using test::RunTool;
using test::ScratchDir;
using test::ShownName;
using test::ToolRun;
using test::WriteWholeFile;

std::string Banner() {
  std::string s;
  for (const std::string& l : BannerLines()) s += l + test::kNativeLineEnd;
  return s;
}

// Has no ***POP10 section, so a run goes through to the replacement. The mixed case matters as
// well: the pass changes letters to upper case, so the old and new texts cannot be mistaken for
// each other.
const std::string kMenu = CrLf({"***POP1", "[Draw]", "[Line]^c^cline", "**sub", "[Arc]^C^Carc"});
// Relative to the directory the tool is run in, not to the menu's directory. The two differ when
// the menu is given by a path.
const std::string kWork = "acadmnu.$gv";

std::string Success(const std::string& menu, const std::string& backup) {
  return Banner() + ConsoleLines({"", "Menu " + menu + " was modified successfully.",
                                  "Old menu is renamed to " + backup});
}

// The new text as the reference pass makes it, so the tool is checked against a separate
// implementation. The prefix is fixed at C:/CAD, so this fits only runs given c:/cad. The flag is
// an out parameter whose value is not needed here.
std::string Pass(const std::string& menu) {
  bool written = false;
  return test::ReferencePass(menu, "C:/CAD", &written);
}

TEST(EndToEnd, TypicalRunAndItsRepeats) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  ToolRun first = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.said(), Success(ShownName("acad.mnu"), ShownName("acad.GV$")));
  const std::map<std::string, std::string> installed = {{"acad.mnu", Pass(kMenu)},
                                                        {"acad.GV$", kMenu}};
  EXPECT_EQ(dir.Files(), installed);
  // A repeat finds the block in place and changes nothing, not even a time.
  const std::filesystem::path menu = std::filesystem::u8path(dir / "acad.mnu");
  const auto long_ago = std::filesystem::last_write_time(menu) - std::chrono::hours(24);
  std::filesystem::last_write_time(menu, long_ago);
  for (int repeat = 0; repeat < 2; ++repeat) {
    ToolRun again = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(
        again.output,
        Banner() + ConsoleLines({"", "==> Menu " + ShownName("acad.mnu") +
                                         " already holds the GLENTAVOR menu for C:/CAD; nothing "
                                         "was changed."}));
    EXPECT_EQ(dir.Files(), installed);
    EXPECT_EQ(std::filesystem::last_write_time(menu), long_ago);
  }
}

// Install, another directory, remove: the menu and its backup come back
// byte for byte, with no other file. An edit after the install that the
// new text would not keep as it was (text after a ^Z, a letter's case, a
// line end) is kept first, in the old menu under the next number.
TEST(EndToEnd, WhatTheUserWroteSinceTheInstallIsNeverLost) {
  {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    for (const char* prefix : {"c:/cad", "c:/cad", "d:/new", "c:/cad"}) {
      ASSERT_EQ(RunTool(dir.path(), {"acad.mnu", prefix}).status, 0) << prefix;
    }
    ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(dir.Files(),
              (std::map<std::string, std::string>{{"acad.mnu", kMenu}, {"acad.GV$", kMenu}}))
        << removed.output;
  }
  struct Edit {
    const char* name;
    std::string from;  // in the installed menu
    std::string to;
  };
  const Edit edits[] = {
      {"notes after a ^Z", "[* GV *]^c^c$p10=POP10 $p10=*\r\n\r\n",
       "[* GV *]^c^c$p10=POP10 $p10=*\r\n\r\n\x1a"
       "2027-01-02: new plotter\r\n"},
      {"a line's case", "[ARC]^C^CARC", "[Arc]^C^CARC"},
      {"a line end", "**SUB\r\n", "**SUB\n"},
  };
  for (const Edit& edit : edits) {
    for (const char* command : {"--remove", "d:/new"}) {
      const std::string what = std::string(edit.name) + ", " + command;
      ScratchDir dir;
      WriteWholeFile(dir / "acad.mnu", kMenu);
      ASSERT_EQ(RunTool(dir.path(), {"acad.mnu", "c:/cad"}).status, 0);
      std::string menu = ReadWholeFile(dir / "acad.mnu");
      std::size_t at = menu.rfind(edit.from);
      ASSERT_NE(at, std::string::npos) << what;
      menu.replace(at, edit.from.size(), edit.to);
      WriteWholeFile(dir / "acad.mnu", menu);
#ifndef _WIN32
      struct stat before;
      ASSERT_EQ(::stat((dir / "acad.mnu").c_str(), &before), 0);
#endif
      const bool removing = std::string(command) == "--remove";
      ToolRun run = RunTool(dir.path(), removing ? std::vector<std::string>{"--remove", "acad.mnu"}
                                                 : std::vector<std::string>{"acad.mnu", command});
      EXPECT_EQ(run.status, 0) << what << run.output;
      EXPECT_TRUE(
          test::Has(run.said(), ConsoleText("it is kept as " + ShownName("acad.GV$") + ".~1~.\n")))
          << what << run.output;
      // The case edit too is not undone by the backup's bytes: the block
      // goes and the rest stays.
      const std::string after =
          removing ? test::ReferenceRemoval(menu, "").removal : test::Installed(menu, "d:/new");
      EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{
                                 {"acad.mnu", after}, {"acad.GV$", kMenu}, {"acad.GV$.~1~", menu}}))
          << what << run.output;
#ifndef _WIN32
      // Where the system makes links, the very file the user edited.
      struct stat kept;
      ASSERT_EQ(::stat((dir / "acad.GV$.~1~").c_str(), &kept), 0);
      EXPECT_EQ(kept.st_ino, before.st_ino) << what;
#endif
    }
  }
}

TEST(EndToEnd, NamesWithBlanksAndShellCharacters) {
  ScratchDir dir;
  const std::string name = "my menu $(touch x);&.mnu";
  WriteWholeFile(dir / name, kMenu);
  ToolRun run = RunTool(dir.path(), {name, "c:\\gv$(id)`id`&dir"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.said(), Success(ShownName(name), ShownName("my menu $(touch x);&.GV$")) +
                            "==> Note: the GLENTAVOR directory c:\\gv$(id)`id`&dir is written "
                            "as C:/GV$(ID)`ID`&DIR, since ACAD reads a backslash in a menu macro "
                            "as a pause." +
                            test::kNativeLineEnd);
  EXPECT_NE(ReadWholeFile(dir / name).find("(load \"C:/GV$(ID)`ID`&DIR/gv/gv\")"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir / "x")));
  EXPECT_EQ(dir.Files().size(), 2u);
  EXPECT_EQ(ReadWholeFile(dir / "my menu $(touch x);&.GV$"), kMenu);
}

TEST(EndToEnd, MenuInAnotherDirectoryKeepsItsBackupBesideIt) {
  ScratchDir dir;
  MakeDirectory(dir / "menus");
  MakeDirectory(dir / "work");
  WriteWholeFile(dir / "menus/Acad.mnu", kMenu);
#ifndef _WIN32
  ::chmod((dir / "menus/Acad.mnu").c_str(), 0640);
#endif
  ToolRun run = RunTool(dir / "work", {"../menus/Acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 0);
  // The names as they are on disk, where names are case-sensitive.
  EXPECT_EQ(run.said(), Success(ShownName("../menus/Acad.mnu"), ShownName("../menus/Acad.GV$")));
  EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"menus/Acad.mnu", Pass(kMenu)},
                                                             {"menus/Acad.GV$", kMenu}}));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((dir / "menus/Acad.mnu").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

#ifndef _WIN32

// The backup lies beside the file the link leads to, where that file's
// directory protects it as it did the old text, and the report says so.
TEST(EndToEnd, SymbolicLinkToTheMenuStaysALink) {
  ScratchDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  WriteWholeFile(dir / "real/acad.mnu", kMenu);
  ASSERT_EQ(::symlink("real/acad.mnu", (dir / "link.mnu").c_str()), 0);
  ToolRun run = RunTool(dir.path(), {"link.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 0);
  char target[64] = {};
  ASSERT_GT(::readlink((dir / "link.mnu").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/acad.mnu");
  EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"real/acad.mnu", Pass(kMenu)},
                                                             {"real/acad.GV$", kMenu}}));
  EXPECT_NE(run.said().find(ConsoleText("Old menu is renamed to real/acad.GV$\n")),
            std::string::npos)
      << run.output;
}

// The work directory is /dev/shm where that is a file system of its own;
// elsewhere (a chroot) a small one mounted where only this run sees it.
TEST(EndToEnd, WorkFileOnAnotherFileSystemThanTheMenu) {
  ScratchDir menus;
  ScratchDir shm("/dev/shm");
  struct stat a;
  struct stat b;
  ASSERT_EQ(::stat(menus.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(shm.path().c_str(), &b), 0);
  WriteWholeFile(menus / "acad.mnu", kMenu);
  ToolRun run;
  std::map<std::string, std::string> left;
  if (a.st_dev != b.st_dev) {
    run = RunTool(shm.path(), {menus / "acad.mnu", "c:/cad"});
    left = shm.Files();
  } else {
    GV_NEEDS(test::kAsRoot, "unshare");
    ScratchDir work;
    const std::string script =
        "small_fs 1m \"$1\" && cd \"$1\" && \"$2\" \"$3\" c:/cad; s=$?; ls -A; exit $s";
    run = test::RunCommand(work.path(), test::InPrivateMounts(script, {work.path(), GVMENU_BINARY,
                                                                       menus / "acad.mnu"}));
    if (run.status == test::kNoPrivateMount) GTEST_SKIP() << test::kNoPrivateMountWhy;
    // What the run left on the small file system, as ls saw it before it went.
    std::size_t report = run.output.find("Old menu is renamed to");
    if (report != std::string::npos) {
      std::string rest = run.output.substr(run.output.find('\n', report) + 1);
      if (!rest.empty()) left[rest] = "";
    }
  }
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(menus.Files(),
            (std::map<std::string, std::string>{{"acad.mnu", Pass(kMenu)}, {"acad.GV$", kMenu}}));
  EXPECT_TRUE(left.empty()) << run.output;
}

#endif  // _WIN32

TEST(EndToEnd, ExistingPop10SectionIsReportedAndLeftAlone) {
  ScratchDir dir;
  const std::string menu = CrLf({"***POP10", "[Mine]", "[Item]^c^citem"});
  WriteWholeFile(dir / "Acad.mnu", menu);
  ToolRun run = RunTool(dir.path(), {"Acad.mnu", "c:/cad"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.said(),
      Banner() +
          ConsoleLines({"", "==> POP10 already exists in " + ShownName("Acad.mnu") + "!",
                        "==> GLENTAVOR PULL DOWN MENU NOT AVAILABLE.",
                        "==> See GV.DOC for instructions on how to access GLENTAVOR through",
                        "    the ACAD command line.",
                        "==> Menu " + ShownName("Acad.mnu") +
                            " was not modified; its upper-cased copy is left in " + kWork + "."}));
  EXPECT_EQ(ReadWholeFile(dir / "Acad.mnu"), menu);
  EXPECT_EQ(ReadWholeFile(dir / kWork), CrLf({"***POP10", "[MINE]", "[ITEM]^C^CITEM"}));
}

TEST(EndToEnd, WrongNumberOfArgumentsShowsUsage) {
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"acad.mnu"}, {"acad.mnu", "c:", "x"}};
  for (const auto& args : argLists) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    ToolRun run = RunTool(dir.path(), args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.said(),
              Banner() + ConsoleLines({"Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY   (more: "
                                       "gvmenu --help)"}));
    EXPECT_EQ(dir.Files().size(), 1u);
  }
}

TEST(EndToEnd, HelpAndVersionAloneAnswerWithoutTheBanner) {
#ifdef _WIN32
  const std::string end = "\r\n";
  const std::string manual = "gvmenu.txt beside gvmenu.exe.";
#else
  const std::string end = "\n";
  const std::string manual = "man gvmenu.";
#endif
  const std::string pointer = ": " + manual + end;
  for (const char* help : {"--help", "-h", "/?"}) {
    ToolRun run = RunTool(".", {help});
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_EQ(run.output.rfind("Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY" + end, 0), 0u)
        << run.output;
    EXPECT_NE(run.output.find(pointer), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("GLENTAVOR MENU MODIFIER"), std::string::npos);
  }
  const std::string versionText = "gvmenu " + std::string(kVersion) + end +
                                  "Copyright (c) 2026 the gvmenu authors. MIT License." + end;
  for (const char* version : {"--version", "-V"}) {
    ToolRun run = RunTool(".", {version});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.said(), versionText);
  }
  // Behind "--" every argument is an operand: a menu may be called --help.
  ScratchDir dir;
  WriteWholeFile(dir / "--help", kMenu);
  ToolRun run = RunTool(dir.path(), {"--", "--help", "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(dir / "--help"), Pass(kMenu));
}

TEST(EndToEnd, PrefixThatCannotBeUsedIsRefused) {
  const std::string lineBreak =
      "==> The GLENTAVOR directory must not contain a line break or a ^Z character.";
  const std::string empty =
      "==> The GLENTAVOR directory is empty: give the drive or directory of the GLENTAVOR files, "
      "such as c:/cad.";
  const std::pair<const char*, std::string> cases[] = {
      {"c:/a\nb", lineBreak}, {"c:\r", lineBreak}, {"\x1a", lineBreak}, {"", empty},
      {" ", empty},           {"\t ", empty},
  };
  for (const auto& [prefix, line] : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    ToolRun run = RunTool(dir.path(), {"acad.mnu", prefix});
    EXPECT_EQ(run.status, 64) << prefix;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({line})) << prefix;
    EXPECT_EQ(dir.Files().size(), 1u) << prefix;
  }
}

TEST(EndToEnd, MenuThatCannotBeUpdatedIsNamedWithTheCause) {
  struct Case {
    const char* name;
    const char* menu;
    int status;
    const char* cause;
  };
  const Case cases[] = {
      {"missing", "none.mnu", 2, "file not found"},
      {"missing directory", "nodir/a.mnu", 3, "path not found"},
      {"read-only", "ro.mnu", 5, "read-only file"},
      {"directory", "sub", 5, "is a directory"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "ro.mnu", kMenu);
    MakeReadOnly(dir / "ro.mnu");
    MakeDirectory(dir / "sub");
    ToolRun run = RunTool(dir.path(), {c.menu, "c:/cad"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({"==> Cannot open " + ShownName(c.menu) +
                                                   " for update: " + c.cause + "."}))
        << c.name;
    EXPECT_EQ(dir.Files().size(), 1u) << c.name;
    EXPECT_EQ(ReadWholeFile(dir / "ro.mnu"), kMenu);
  }
}

// A read-only menu that no run must write: a run that finds its block in
// place (at its first look, or, where a leftover work file keeps the run
// going, under the locks) and a removal with no block to take out end 0,
// as the manual says, and leave the menu as it was.
TEST(EndToEnd, ARunOrARemovalWithNothingToDoNeedsNoWriteAccess) {
  struct Case {
    const char* name;
    std::string menu;
    bool leftover;
    std::vector<std::string> args;
    std::string line;
  };
  const std::string held = "==> Menu " + ShownName("acad.mnu") +
                           " already holds the GLENTAVOR menu for C:/CAD; nothing was changed.";
  const Case cases[] = {
      {"block in place", Pass(kMenu), false, {"acad.mnu", "c:/cad"}, held},
      {"block in place, a leftover work file", Pass(kMenu), true, {"acad.mnu", "c:/cad"}, held},
      {"nothing to remove",
       kMenu,
       false,
       {"--remove", "acad.mnu"},
       "==> Menu " + ShownName("acad.mnu") + " holds no GLENTAVOR menu; nothing was changed."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", c.menu);
    MakeReadOnly(dir / "acad.mnu");
    if (c.leftover) WriteWholeFile(dir / kWork, "left by a killed run\r\n");
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({"", c.line})) << c.name;
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{"acad.mnu", c.menu}})) << c.name;
  }
}

TEST(EndToEnd, MenuThatIsTheWorkFileOrItsOwnBackupIsRefused) {
  const std::string workItself =
      " is the work file acadmnu.$gv itself: move or rename the menu first.";
  const std::pair<const char*, std::string> cases[] = {
      {"acadmnu.$gv", ShownName("acadmnu.$gv") + workItself},
      {"./acadmnu.$gv", ShownName("./acadmnu.$gv") + workItself},
      {"menu.GV$", ShownName("menu.GV$") + " would be its own backup " + ShownName("menu.GV$") +
                       ": rename the menu first."},
#ifndef _WIN32
      {"link.mnu", "link.mnu" + workItself},
#endif
  };
  for (const auto& [menu, line] : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acadmnu.$gv", kMenu);
    WriteWholeFile(dir / "menu.GV$", kMenu);
#ifndef _WIN32
    ASSERT_EQ(::symlink("acadmnu.$gv", (dir / "link.mnu").c_str()), 0);
#endif
    auto before = dir.Files();
    ToolRun run = RunTool(dir.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 65) << menu;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({"==> " + line})) << menu;
    EXPECT_EQ(dir.Files(), before) << menu;
  }
}

TEST(EndToEnd, WorkFileNameThatIsADirectoryIsRefused) {
  struct Case {
    const char* name;
    const char* line;
    int status;
  };
  const Case cases[] = {
      {"work file name is a directory",
       "==> acadmnu.$gv is not a regular file: the work file must be one. Remove it first.", 5},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    MakeDirectory(dir / kWork);
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({c.line})) << c.name;
    EXPECT_EQ(ReadWholeFile(dir / "acad.mnu"), kMenu) << c.name;
    EXPECT_EQ(dir.Files().size(), 1u) << c.name;
  }
}

// A second name of the menu or of the backup under the work file's name (a
// run killed right after it put its text in place leaves one) is only a
// name: it goes, and the run does its job.
TEST(EndToEnd, ALeftoverNameOfTheMenuOrBackupIsRemoved) {
  for (const char* of : {"acad.mnu", "acad.GV$"}) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    WriteWholeFile(dir / "acad.GV$", "earlier\r\n");
    std::filesystem::create_hard_link(std::filesystem::u8path(dir / of),
                                      std::filesystem::u8path(dir / kWork));
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, 0) << of << run.output;
    bool written = false;
    // The earlier backup held another text, and keeps it under a number.
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{
                               {"acad.mnu", test::ReferencePass(kMenu, "C:/CAD", &written)},
                               {"acad.GV$", kMenu},
                               {"acad.GV$.~1~", "earlier\r\n"}}))
        << of;
  }
}

#ifndef _WIN32
// A work file that is no plain file of its own would take the new text
// somewhere else, or destroy the backup: refused before anything changes.
TEST(EndToEnd, OddWorkFilesAreRefused) {
  struct Case {
    const char* name;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"a link to a device", 5,
       "==> acadmnu.$gv is not a regular file: the work file must be one. Remove it first."},
      {"a FIFO", 5,
       "==> acadmnu.$gv is not a regular file: the work file must be one. Remove it first."},
      {"a link to the backup", 5,
       "==> acadmnu.$gv is not a regular file: the work file must be one. Remove it first."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    WriteWholeFile(dir / "acad.GV$", "earlier\r\n");
    const std::string work = dir / kWork;
    std::string name = c.name;
    std::map<std::string, std::string> left = {{"acad.mnu", kMenu}, {"acad.GV$", "earlier\r\n"}};
    if (name == "a link to the backup") {
      ASSERT_EQ(::symlink("acad.GV$", work.c_str()), 0);
    } else if (name == "a FIFO") {
      ASSERT_EQ(::mkfifo(work.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("/dev/null", work.c_str()), 0);
    }
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.said(), Banner() + ConsoleLines({c.line})) << c.name;
    EXPECT_EQ(dir.Files(), left) << c.name;
  }
}
#endif

#ifdef _WIN32
TEST(EndToEnd, NamesOutsideAscii) {
  ScratchDir dir;
  const std::string name = "men\xc3\xbc \xce\x91\xce\xb2.mnu";  // "menü Αβ.mnu"
  const std::string upper = "MEN\xc3\xbc \xce\x91\xce\xb2";     // only a-z change
  WriteWholeFile(dir / name, kMenu);
  ToolRun run = RunTool(dir.path(), {name, "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.said(), Success(upper + ".MNU", upper + ".GV$"));
  // The backup beside it is named after the name as typed.
  const std::string backup = "men\xc3\xbc \xce\x91\xce\xb2.GV$";
  EXPECT_EQ(dir.Files(),
            (std::map<std::string, std::string>{{name, Pass(kMenu)}, {backup, kMenu}}));
}

TEST(EndToEnd, ReadOnlyAttributeFailsTheTest) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  MakeReadOnly(dir / "acad.mnu");
  ToolRun run = RunTool(dir.path(), {"ACAD.MNU", "c:/cad"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.said(),
            Banner() + ConsoleLines({"==> Cannot open ACAD.MNU for update: read-only file."}));
  EXPECT_EQ(dir.Files().size(), 1u);
}
#endif

#ifndef _WIN32
// A folder shared with Windows, where names ignore case: a run there kept
// the backup of acad.mnu as ACAD.GV$. A run here, where names tell case
// apart, takes that file for the menu's backup and says so, rather than
// keep a second one as acad.GV$: a removal gives the old bytes back, an
// install keeps the old menu in it and an earlier text under its number.
TEST(EndToEnd, ABackupThatDiffersOnlyInCaseIsTheMenusBackup) {
  const std::string said =
      "==> No acad.GV$ beside the menu, but ACAD.GV$, which differs from it only in case (a run "
      "where names ignore case made it): it is the menu's backup.";
  {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", Pass(kMenu));
    WriteWholeFile(dir / "ACAD.GV$", kMenu);
    ToolRun removal = RunTool(dir.path(), {"--remove", "acad.mnu"});
    EXPECT_EQ(removal.status, 0) << removal.output;
    EXPECT_NE(removal.said().find(said), std::string::npos) << removal.output;
    EXPECT_NE(removal.output.find("the text of its backup ACAD.GV$"), std::string::npos)
        << removal.output;
    const std::map<std::string, std::string> undone = {{"acad.mnu", kMenu}, {"ACAD.GV$", kMenu}};
    EXPECT_EQ(dir.Files(), undone);
  }
  {
    ScratchDir dir;
    const std::string earlier = "earlier backup\r\n";
    WriteWholeFile(dir / "acad.mnu", kMenu);
    WriteWholeFile(dir / "ACAD.GV$", earlier);
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.said().find(said), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Old menu is renamed to ACAD.GV$"), std::string::npos) << run.output;
    const std::map<std::string, std::string> installed = {
        {"acad.mnu", Pass(kMenu)}, {"ACAD.GV$", kMenu}, {"ACAD.GV$.~1~", earlier}};
    EXPECT_EQ(dir.Files(), installed);
  }
}
#endif

}  // namespace
}  // namespace gv
