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
#include "support/reference_removal.h"

namespace gv {
namespace {

using test::Installed;

// A command on a menu and its backup, and the menu's text after it.
struct Command {
  const char* name;
  std::vector<std::string> args;
  std::string menu;  // before
  std::string after;
  std::string unread;     // after, where the backup could not be read
  bool keepsOld = false;  // the old menu is kept as acad.GV$.~1~
};

std::vector<Command> Commands() {
  const std::string installed = Installed(kMenu, "c:/cad");
  const std::string edited = installed + "[mine]\r\n";
  const std::string withEdit = test::ReferenceCopy(kMenu) + "***POP10\r\n[MINE]\r\n";
  const std::string tailed = installed + "\x1a" + "notes of mine\r\n";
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
      {"a removal that keeps the text after a ^Z",
       {"--remove", "acad.mnu"},
       tailed,
       test::ReferenceCopy(kMenu),
       test::ReferenceCopy(kMenu),
       true},
      {"a run for another directory that keeps the text after a ^Z",
       {"acad.mnu", "d:/new"},
       tailed,
       Installed(tailed, "d:/new"),
       "",
       true},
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
    ASSERT_EQ(RunOn(c, baseline, quiet), 0) << c.name << quiet.said;
    ASSERT_EQ(baseline.At("acad.mnu").bytes, c.after) << c.name;
    for (int k = 1; k <= baseline.calls(); ++k) {
      for (const SysError& error : {test::DiskFull(), test::AccessDenied(), test::IoError()}) {
        FakeFileSystem fs;
        fs.Plan(Fault{Op::kAny, "", k, error});
        FakeConsole console;
        int status = RunOn(c, fs, console);
        const std::string what = std::string(c.name) + ", call " + std::to_string(k) + " (" +
                                 baseline.journal()[k - 1] + ") failing with " + error.cause +
                                 "\n" + console.said;
        EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
        EXPECT_EQ(fs.At("acad.GV$").mode, 0600u) << what;
        // A backup that cannot be read to compare is said so, and the
        // block goes all the same.
        std::string after = c.after;
        if (Has(console.said, "could not read the backup")) after = c.unread;
        EXPECT_EQ(fs.At("acad.mnu").bytes, status == 0 ? after : c.menu) << what;
        EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << what;
        if (status == 0 && c.keepsOld) {
          EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, c.menu) << what;
        }
        // Nothing of ours is left that the report does not name.
        for (const std::string& name : fs.Names()) {
          if (name != "acad.mnu" && name != "acad.GV$" && name != kWorkFileName) {
            EXPECT_TRUE(Has(console.said, name)) << name << " left unnamed, " << what;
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
    EXPECT_EQ(RunMenuModifier({"--remove", "acad.mnu"}, fs, console), 0) << console.said;
    bool whole = nth == 5;  // no read failed
    EXPECT_EQ(fs.At("acad.mnu").bytes, whole ? kMenu : test::ReferenceCopy(kMenu)) << nth;
    EXPECT_TRUE(Has(console.said, whole ? "is as it was before GLENTAVOR again"
                                        : "Its other lines are kept; the backup acad.GV$ is "
                                          "kept as it was.\n==> Warning: could not read the "
                                          "backup acad.GV$ to compare: input/output error."))
        << nth << console.said;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  }
}

// Bytes of the user's that the new text would not keep as they were, where
// the backup from before GLENTAVOR stays: the old menu is kept first under
// the next number, exactly, where the system makes links and where it
// makes none. A menu that holds nothing but what a run made needs no such
// file.
TEST(BackupFromBefore, BytesOfTheUsersThatTheNewTextChangesAreKeptUnderANumber) {
  const std::string installed = Installed(kMenu, "c:/cad");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = installed;
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Edit {
    const char* name;
    std::string menu;
    bool kept;  // under acad.GV$.~1~
  };
  const Edit edits[] = {
      {"nothing edited", installed, false},
      {"installed again for another directory", Installed(installed, "d:/old"), false},
      {"notes added after a ^Z", installed + "\x1a" + "notes of mine\r\n", true},
      {"a line's case edited", replaced("[LINE]^C^CLINE", "[Line]^C^CLINE"), true},
      {"a line end edited", replaced("**SUB\r\n", "**SUB\n"), true},
      {"a lower-case line added", replaced("**SUB\r\n", "**SUB\r\n[arc]^c^carc\r\n"), true},
  };
  struct Command {
    const char* name;
    std::vector<std::string> args;
  };
  const Command commands[] = {{"--remove", {"--remove", "acad.mnu"}},
                              {"a run for another directory", {"acad.mnu", "d:/new"}}};
  for (const Edit& edit : edits) {
    for (const Command& command : commands) {
      for (bool links : {true, false}) {
        const std::string what =
            std::string(edit.name) + ", " + command.name + (links ? "" : ", without links");
        FakeFileSystem fs;
        fs.Put("acad.mnu", edit.menu, 0640);
        fs.Put("acad.GV$", kMenu, 0600);
        if (!links) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
        FakeConsole console;
        ASSERT_EQ(RunMenuModifier(command.args, fs, console), 0) << what << console.said;
        const bool removing = command.args[0] == "--remove";
        // Only a menu that is exactly what a run made of the backup gets
        // the backup's bytes back; otherwise its other lines stay.
        const std::string after = !removing   ? Installed(edit.menu, "d:/new")
                                  : edit.kept ? test::ReferenceRemoval(edit.menu, "").removal
                                              : std::string(kMenu);
        EXPECT_EQ(fs.At("acad.mnu").bytes, after) << what;
        EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
        std::set<std::string> names = {"acad.mnu", "acad.GV$"};
        if (edit.kept) {
          names.insert("acad.GV$.~1~");
          EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, edit.menu) << what;
          EXPECT_EQ(fs.At("acad.GV$.~1~").mode, 0640u) << what;
          EXPECT_TRUE(Has(console.said,
                          "==> The old menu held bytes the new text does not keep "
                          "as they were (their case, their line ends or text "
                          "after a ^Z): it is kept as acad.GV$.~1~.\n"))
              << what << console.said;
        }
        EXPECT_EQ(fs.Names(), names) << what << console.said;
        if (removing && edit.kept) {
          EXPECT_TRUE(Has(console.said, "Changes made since GLENTAVOR came in are kept"))
              << what << console.said;
        }
      }
    }
  }
}

// Where another menu's text holds the backup name, the original is found
// among the numbered backups by the same rule: only a menu that is exactly
// what runs made of it gets its bytes.
TEST(BackupFromBefore, ANumberedBackupGoesBackOnlyWhereTheMenuIsWhatRunsMadeOfIt) {
  const std::string installed = Installed(kMenu, "c:/cad");
  std::string caseEdited = installed;
  caseEdited.replace(caseEdited.find("[LINE]"), 6, "[Line]");
  for (const std::string& menu : {installed, caseEdited}) {
    const bool edited = menu != installed;
    FakeFileSystem fs;
    fs.Put("acad.mnu", menu, 0640);
    fs.Put("acad.GV$", kEarlier, 0600);
    fs.Put("acad.GV$.~1~", kMenu, 0600);
    FakeConsole console;
    ASSERT_EQ(RunMenuModifier({"--remove", "acad.mnu"}, fs, console), 0) << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, edited ? test::ReferenceCopy(kMenu) : kMenu)
        << edited << console.said;
    EXPECT_EQ(Has(console.said, "the text of its backup acad.GV$.~1~"), !edited) << console.said;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier);
    EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, kMenu);
    std::set<std::string> names = {"acad.mnu", "acad.GV$", "acad.GV$.~1~"};
    if (edited) {
      names.insert("acad.GV$.~2~");
      EXPECT_EQ(fs.At("acad.GV$.~2~").bytes, menu);
    }
    EXPECT_EQ(fs.Names(), names) << console.said;
  }
}

// Runs that kept an edited menu as the backup, for the user's lines in its
// block, leave a backup that is no menu from before GLENTAVOR: a removal
// puts back the original a later run moved under a number, and where none
// is what runs made of it, takes the block out and keeps the rest.
TEST(BackupFromBefore, ABackupThatHoldsABlockIsNeverPutBack) {
  for (bool original : {true, false}) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu, 0640);
    FakeConsole console;
    ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), 0) << console.said;
    std::string edited = fs.At("acad.mnu").bytes;
    edited.replace(edited.find("[Insert]"), 8, "[InsertX]");
    fs.Put("acad.mnu", edited, 0640);
    ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/other"}, fs, console), 0) << console.said;
    ASSERT_EQ(fs.At("acad.GV$").bytes, edited);
    ASSERT_EQ(fs.At("acad.GV$.~1~").bytes, kMenu);
    if (!original) fs.Put("acad.GV$.~1~", kEarlier, 0600);
    const std::string menu = fs.At("acad.mnu").bytes;
    FakeConsole removal;
    ASSERT_EQ(RunMenuModifier({"--remove", "acad.mnu"}, fs, removal), 0) << removal.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, original ? kMenu : test::ReferenceRemoval(menu, "").removal)
        << original << removal.said;
    EXPECT_EQ(Has(removal.said, "is as it was before GLENTAVOR again"), original) << removal.said;
    EXPECT_EQ(Has(removal.said, "the text of its backup acad.GV$.~1~"), original) << removal.said;
    EXPECT_EQ(fs.At("acad.GV$").bytes, edited);
    EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", "acad.GV$.~1~"}))
        << removal.said;
  }
}

// A line of the block edited only in its case is the user's too: the run
// that replaces the block, or takes it out, keeps the old menu with it as
// the backup, and the backup from before under the next number.
TEST(BackupFromBefore, ACaseEditInTheBlockIsKeptWithTheOldMenu) {
  const std::string installed = Installed(kMenu, "c:/cad");
  std::string edited = installed;
  const std::string load = "(load \"C:/CAD/gv/gv\")";
  edited.replace(edited.find(load), load.size(), "(load \"c:/cad/gv/gv\")");
  const std::vector<std::string> commands[] = {{"--remove", "acad.mnu"}, {"acad.mnu", "d:/new"}};
  for (const std::vector<std::string>& command : commands) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", edited, 0640);
    fs.Put("acad.GV$", kMenu, 0600);
    FakeConsole console;
    ASSERT_EQ(RunMenuModifier(command, fs, console), 0) << command[1] << console.said;
    ASSERT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", "acad.GV$.~1~"}))
        << command[1] << console.said;
    const bool removing = command[0] == "--remove";
    EXPECT_EQ(fs.At("acad.mnu").bytes,
              removing ? test::ReferenceRemoval(edited, "").removal : Installed(edited, "d:/new"))
        << command[1] << console.said;
    EXPECT_EQ(fs.At("acad.GV$").bytes, edited) << command[1];
    EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, kMenu) << command[1];
    EXPECT_TRUE(Has(console.said,
                    "held lines that are not GLENTAVOR's: the old menu, with "
                    "them, is the backup now."))
        << command[1] << console.said;
    EXPECT_FALSE(Has(console.said, "Changes made since GLENTAVOR came in are kept"))
        << console.said;
  }
}

// An earlier backup of another text goes under the number after the
// highest there, which keeps its own: a second one kept is ~2~ beside ~1~,
// and neither is written over, however many there are already.
TEST(BackupFromBefore, EachEarlierBackupOfAnotherTextGetsTheNextNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> numbered;  // ~1~, ~2~, ... before the run
    std::string expected;               // the name the earlier backup gets
  };
  const std::vector<Case> cases = {
      {"no numbered backup yet", {}, "acad.GV$.~1~"},
      {"~1~ there", {"first"}, "acad.GV$.~2~"},
      {"~1~ and ~2~ there", {"first", "second"}, "acad.GV$.~3~"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu, 0640);
    fs.Put("acad.GV$", kEarlier, 0600);
    std::set<std::string> names = {"acad.mnu", "acad.GV$", c.expected};
    for (std::size_t i = 0; i < c.numbered.size(); ++i) {
      const std::string name = "acad.GV$.~" + std::to_string(i + 1) + "~";
      fs.Put(name, c.numbered[i], 0600);
      names.insert(name);
    }
    FakeConsole console;
    ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), 0) << c.name << console.said;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << c.name;
    ASSERT_TRUE(fs.Has(c.expected)) << c.name << console.said;
    EXPECT_EQ(fs.At(c.expected).bytes, kEarlier) << c.name;
    for (std::size_t i = 0; i < c.numbered.size(); ++i) {
      EXPECT_EQ(fs.At("acad.GV$.~" + std::to_string(i + 1) + "~").bytes, c.numbered[i]) << c.name;
    }
    EXPECT_TRUE(Has(console.said, "it is kept as " + c.expected)) << c.name << console.said;
    EXPECT_EQ(fs.Names(), names) << c.name << console.said;
  }
}

}  // namespace
}  // namespace gv
