// The backup from before GLENTAVOR, which a removal, and a run that
// replaces an earlier block, keep: against a fake file system in which any
// call can fail it is never touched, and the menu holds its old text or its
// new one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "menu/menu_text.h"
#include "support/fake_run.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

using test::Installed;

// A command on a menu and its backup, and the menu's text after it.
struct Command {
  const char* name;
  std::vector<std::string> args;
  std::string menu;  // before
  std::string after;
  std::string unread;  // after, where the backup could not be read
};

std::vector<Command> Commands() {
  const std::string installed = Installed(kMenu, "c:/cad");
  const std::string edited = installed + "[mine]\r\n";
  const std::string withEdit = test::ReferenceCopy(kMenu) + "***POP10\r\n[MINE]\r\n";
  return {
      {"a removal that puts the backup back",
       {"--remove", "acad.mnu"},
       installed,
       kMenu,
       test::ReferenceCopy(kMenu)},
      {"a removal that keeps an edit", {"--remove", "acad.mnu"}, edited, withEdit, withEdit},
      {"a run that replaces the block for another directory",
       {"acad.mnu", "c:/cad"},
       Installed(kMenu, "d:/old"),
       Installed(Installed(kMenu, "d:/old"), "c:/cad"),
       ""},
  };
}

int RunOn(const Command& c, FakeFileSystem& fs, FakeConsole& console) {
  fs.Put("acad.mnu", c.menu, 0640);
  fs.Put("acad.GV$", kMenu, 0600);
  return RunMenuModifier(c.args, fs, console);
}

TEST(BackupFromBefore, AnySingleFailureLeavesTheBackupFromBeforeAlone) {
  for (const Command& c : Commands()) {
    FakeFileSystem baseline;
    FakeConsole quiet;
    ASSERT_EQ(RunOn(c, baseline, quiet), 0) << c.name << quiet.output;
    ASSERT_EQ(baseline.At("acad.mnu").bytes, c.after) << c.name;
    for (int k = 1; k <= baseline.calls(); ++k) {
      for (const SysError& error : {test::DiskFull(), test::AccessDenied(), test::IoError()}) {
        FakeFileSystem fs;
        fs.Plan(Fault{Op::kAny, "", k, error});
        FakeConsole console;
        int status = RunOn(c, fs, console);
        const std::string what = std::string(c.name) + ", call " + std::to_string(k) + " (" +
                                 baseline.journal()[k - 1] + ") failing with " + error.cause +
                                 "\n" + console.output;
        EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
        EXPECT_EQ(fs.At("acad.GV$").mode, 0600u) << what;
        // A backup that cannot be read to compare is said so, and the
        // block goes all the same.
        std::string after = c.after;
        if (Has(console.output, "could not read the backup")) after = c.unread;
        EXPECT_EQ(fs.At("acad.mnu").bytes, status == 0 ? after : c.menu) << what;
        EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << what;
        // Nothing of ours is left that the report does not name.
        for (const std::string& name : fs.Names()) {
          if (name != "acad.mnu" && name != "acad.GV$" && name != kWorkFileName) {
            EXPECT_TRUE(Has(console.output, name)) << name << " left unnamed, " << what;
          }
        }
      }
    }
  }
}

// The removal reads the backup twice: to compare the menu without its
// block with it (reads 1 and 2, its bytes and its end), and to copy its
// bytes (reads 3 and 4). Where either cannot read it whole, the menu gets
// the removal's own text, and the report says the backup stays.
TEST(BackupFromBefore, ABackupThatCannotBeReadWholeIsNotPutBack) {
  for (int nth = 1; nth <= 5; ++nth) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", Installed(kMenu, "c:/cad"), 0640);
    fs.Put("acad.GV$", kMenu, 0600);
    fs.Plan(Fault{Op::kRead, "acad.GV$", nth, test::IoError()});
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"--remove", "acad.mnu"}, fs, console), 0) << console.output;
    bool whole = nth == 5;  // no read failed
    EXPECT_EQ(fs.At("acad.mnu").bytes, whole ? kMenu : test::ReferenceCopy(kMenu)) << nth;
    EXPECT_TRUE(Has(console.output, whole ? "is as it was before GLENTAVOR again"
                                          : "Its other lines are kept; the backup acad.GV$ is "
                                            "kept as it was.\r\n==> Warning: could not read the "
                                            "backup acad.GV$ to compare: input/output error."))
        << nth << console.output;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  }
}

}  // namespace
}  // namespace gv
