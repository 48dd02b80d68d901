// The whole job against a fake file system in which any call can fail.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/backup_name.h"
#include "driver/driver.h"
#include "replace/replace_menu.h"
#include "support/fake_file_system.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

using test::FakeConsole;
using test::FakeFileSystem;
using test::Fault;
using test::Op;

// No line carries a ***POP10 label and [Line]^c^cline is in lower case, so the pass both
// upper-cases the text and appends a section. Old and new text therefore always differ, and a
// comparison of bytes tells which one a file holds.
const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline", "**sub"});
const std::string kEarlier = "earlier backup\r\n";

// The expected bytes come from the plain model of the pass, not from the code under test. The
// model must get the same "c:/cad" as the runs below, or the block would not match; the flag it
// sets is not needed here.
std::string NewText() {
  bool written = false;
  return test::ReferencePass(kMenu, "c:/cad", &written);
}

// The two files get different modes, 0640 and 0600, so a check of the menu's mode also shows that
// it was not taken from the earlier backup.
void PutMenuAndBackup(FakeFileSystem& fs, const std::string& menu = "acad.mnu") {
  fs.Put(menu, kMenu, 0640);
  fs.Put(BackupName(menu), kEarlier, 0600);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text in place was written to the work file first, yet the menu must keep its own mode, 0640.
// The exact set of names shows that neither the work file nor a file set aside on the way is left.
TEST(ReplaceMenu, KeepsTheOldTextAndPutsTheNewInPlace) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), 0);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.mnu").mode, 0640u);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
  EXPECT_TRUE(Has(console.output,
                  "Menu ACAD.MNU was modified successfully.\r\n"
                  "Old menu is renamed to ACAD.GV$\r\n"));
}

TEST(ReplaceMenu, CopiesWhereRenameOrLinkCannotBeUsed) {
  struct Case {
    const char* name;
    bool otherDevice;
    bool linksRefused;
  };
  // Device 2 puts the menu on another file system than the work file, so a plain rename cannot
  // move the text there; a refused link rules out making the backup as a second name of the menu.
  // Either way the result must equal that of an ordinary run, mode included.
  for (const Case c : {Case{"menu on another file system", true, false},
                       Case{"no hard links", false, true}, Case{"both", true, true}}) {
    FakeFileSystem fs;
    fs.AddDirectory("menus", c.otherDevice ? 2 : 1);
    PutMenuAndBackup(fs, "menus/acad.mnu");
    if (c.linksRefused) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"menus/acad.mnu", "c:/cad"}, fs, console), 0) << c.name;
    EXPECT_EQ(fs.At("menus/acad.mnu").bytes, NewText()) << c.name;
    EXPECT_EQ(fs.At("menus/acad.mnu").mode, 0640u) << c.name;
    EXPECT_EQ(fs.At("menus/acad.GV$").bytes, kMenu) << c.name;
    EXPECT_EQ(fs.Names(), (std::set<std::string>{"menus/acad.mnu", "menus/acad.GV$"})) << c.name;
  }
}

// Every call of a run, made to fail in turn: the menu holds the old or the
// new text, the backup the earlier backup or the old text, and nothing of
// ours is left behind unless the report names it.
TEST(ReplaceMenu, AnySingleFailureLeavesTheFilesConsistent) {
  // A run without faults counts the calls, which sets how far k goes below. Up to its failing call
  // a faulted run does the same as this one, so this journal names the call; calls count from 1
  // and the journal from 0, hence k - 1.
  FakeFileSystem baseline;
  PutMenuAndBackup(baseline);
  FakeConsole quiet;
  ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, baseline, quiet), 0);
  const std::set<std::string> ours = {"acad.mnu", "acad.GV$"};

  for (int k = 1; k <= baseline.calls(); ++k) {
    for (const SysError& error : {test::DiskFull(), test::AccessDenied(), test::IoError()}) {
      FakeFileSystem fs;
      PutMenuAndBackup(fs);
      fs.Plan(Fault{Op::kAny, "", k, error});
      FakeConsole console;
      int status = RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console);
      const std::string where = "call " + std::to_string(k) + " (" + baseline.journal()[k - 1] +
                                ") failing with " + error.cause + "\n" + console.output;
      std::set<std::string> names = fs.Names();
      // Status 0 despite the fault means the failed call was one the job can do without. The
      // replacement must then be complete, and a file left over is accepted only if a warning
      // names it.
      if (status == 0) {
        EXPECT_EQ(fs.At("acad.mnu").bytes, NewText()) << where;
        EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << where;
        for (const std::string& name : names) {
          if (ours.count(name) == 0) {
            EXPECT_TRUE(Has(console.output, "could not remove " + name)) << where;
          }
        }
        continue;
      }
      // A failed run exits with the code of the injected error and must leave menu, mode and
      // earlier backup as they were, even where the fault came after the backup had been changed.
      EXPECT_EQ(status, error.code) << where;
      EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << where;
      EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << where;
      EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier) << where;
      // The work file may be there or not, depending on how far the run came; with its name taken
      // out, an extra file of another name fails the comparison.
      names.erase(kWorkFileName);
      EXPECT_EQ(names, ours) << where;
      // After a runtime error the pass itself was cut short and the work file may hold only part
      // of the text. Without one the pass was finished, so the file must be whole and the report
      // must say where it is.
      if (fs.Has(kWorkFileName) && !Has(console.output, "Runtime error")) {
        EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText()) << where;
        EXPECT_TRUE(Has(console.output, "was not modified; its new text is kept in acadmnu.$gv."))
            << where;
      }
    }
  }
}

TEST(ReplaceMenu, FailuresAreReportedWithTheFileAndTheCause) {
  struct Case {
    Fault fault;
    const char* line;
  };
  // A rename is matched by "from -> to", so each fault hits one step: the new backup taking its
  // name, then the new text taking the menu's.
  const Case cases[] = {
      {Fault{Op::kRename, "acad.GV$.gvnew -> acad.GV$", 1, test::AccessDenied()},
       "==> Cannot keep the old menu as ACAD.GV$: access denied."},
      {Fault{Op::kRename, "acadmnu.$gv -> acad.mnu", 1, test::IoError()},
       "==> Cannot put the new text in place of ACAD.MNU: input/output error."},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.Plan(c.fault);
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), c.fault.error.code);
    EXPECT_TRUE(Has(console.output, test::CrLf({"", c.line,
                                                "==> Menu ACAD.MNU was not modified; its new "
                                                "text is kept in acadmnu.$gv."})))
        << console.output;
  }
  // Removing the old backup set aside comes after the new text is in place, so its failure costs
  // only a warning and the status stays 0.
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.Plan(Fault{Op::kRemove, "acad.GV$.gvold", 1, test::AccessDenied()});
  FakeConsole console;
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), 0);
  EXPECT_TRUE(Has(console.output,
                  "Old menu is renamed to ACAD.GV$\r\n"
                  "==> Warning: could not remove acad.GV$.gvold: access denied.\r\n"));
}

TEST(ReplaceMenu, CtrlCAfterThePassLeavesTheMenuAlone) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  // The break arrives in mid-pass, yet the work file must hold the whole new text: the pass runs
  // to its end, and the break is obeyed before the replacement starts.
  console.pressBreakAfterLine = 3;  // while the pass runs
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), kExitInterrupted);
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier);
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_TRUE(Has(console.output, "*\r\n^C\r\n")) << console.output;
}

TEST(ReplaceMenu, CtrlCDuringTheReplacementWaitsForIt) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  // The break becomes pending at a rename, when stopping could leave the files half changed. The
  // run must finish the replacement first, then exit as interrupted without reporting success.
  fs.onCall = [&](Op op, const std::string&) {
    if (op == Op::kRename) console.breakPending = true;
  };
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), kExitInterrupted);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_FALSE(fs.Has(kWorkFileName));
  EXPECT_TRUE(Has(console.output, "*\r\n\r\n^C\r\n")) << console.output;
  EXPECT_FALSE(Has(console.output, "successfully"));
}

}  // namespace
}  // namespace gv
