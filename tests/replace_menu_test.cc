// ReplaceMenu on its own, against the fake: given the open menu and the
// whole new text in the open work file, it keeps the old text as the
// backup and puts the new one in place, or changes nothing the run cannot
// say it changed.
#include "replace/replace_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "support/fake_file_system.h"

namespace gv {
namespace {

using test::FakeFileSystem;
using test::Fault;
using test::Op;

const std::string kOld = "***POP1\r\n[Line]^c^cline\r\n";
const std::string kNew = "***POP1\r\n[LINE]^C^CLINE\r\n***POP10\r\n";
const std::string kEarlier = "earlier backup\r\n";

// What a run holds when it calls ReplaceMenu: the current directory, the
// menu open for reading and the work file with the new text, its own alone.
struct Prepared {
  std::unique_ptr<Directory> dir;
  std::unique_ptr<File> menu;
  std::unique_ptr<File> work;
  OpenFiles files;
};

void Prepare(FakeFileSystem& fs, Prepared* p) {
  ASSERT_FALSE(fs.OpenCurrentDirectory(&p->dir).Failed());
  ASSERT_FALSE(p->dir->OpenRead("acad.mnu", &p->menu).Failed());
  ASSERT_FALSE(p->menu->Info(&p->files.menuInfo).Failed());
  ASSERT_FALSE(p->dir->CreateNew("acadmnu.$gv", 0600, &p->work).Failed());
  const auto* bytes = reinterpret_cast<const unsigned char*>(kNew.data());
  ASSERT_FALSE(p->work->Write(bytes, kNew.size()).Failed());
  ASSERT_FALSE(p->work->Sync().Failed());
  ASSERT_FALSE(p->work->Info(&p->files.workInfo).Failed());
  p->files.menu = p->menu.get();
  p->files.work = p->work.get();
}

ReplaceOutcome Replace(FakeFileSystem& fs, Prepared& p, BackupRule rule) {
  ReplacePaths paths{
      {p.dir.get(), "acad.mnu"}, {p.dir.get(), "acad.GV$"}, {p.dir.get(), "acadmnu.$gv"}};
  return ReplaceMenu(fs, paths, p.files, rule);
}

std::string BytesOf(const FakeFileSystem& fs, const std::string& name) {
  return fs.Has(name) ? fs.At(name).bytes : "";
}

TEST(ReplaceMenu, TheOldTextBecomesTheBackupAndTheNewOneTakesItsPlace) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kOld, 0640);
  Prepared p;
  Prepare(fs, &p);
  ReplaceOutcome outcome = Replace(fs, p, BackupRule::kFromOldMenu);
  EXPECT_TRUE(outcome.replaced);
  EXPECT_FALSE(outcome.backupKept);
  EXPECT_EQ(outcome.failedStep, ReplaceStep::kNone);
  EXPECT_TRUE(outcome.warnings.empty());
  EXPECT_EQ(BytesOf(fs, "acad.mnu"), kNew);
  EXPECT_EQ(fs.At("acad.mnu").mode, 0640u);
  EXPECT_EQ(BytesOf(fs, "acad.GV$"), kOld);
  // The work file's name is gone with its text: only the menu and its
  // backup are left.
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
}

// A run that replaces an earlier block keeps the backup from before
// GLENTAVOR as it is; where there is none yet, the old menu becomes it.
TEST(ReplaceMenu, KeepingTheBackupLeavesItAsItIsOrMakesAMissingOne) {
  struct Case {
    const char* name;
    bool backupThere;
    bool kept;
    std::string backupAfter;
  };
  const Case cases[] = {
      {/*name=*/"a backup from before", /*backupThere=*/true, /*kept=*/true,
       /*backupAfter=*/kEarlier},
      {/*name=*/"no backup yet", /*backupThere=*/false, /*kept=*/false, /*backupAfter=*/kOld},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kOld, 0640);
    if (c.backupThere) fs.Put("acad.GV$", kEarlier, 0600);
    Prepared p;
    Prepare(fs, &p);
    ReplaceOutcome outcome = Replace(fs, p, BackupRule::kKeepExisting);
    EXPECT_TRUE(outcome.replaced) << c.name;
    EXPECT_EQ(outcome.backupKept, c.kept) << c.name;
    EXPECT_EQ(BytesOf(fs, "acad.mnu"), kNew) << c.name;
    EXPECT_EQ(BytesOf(fs, "acad.GV$"), c.backupAfter) << c.name;
    EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"})) << c.name;
  }
}

// Another program saved the menu after the run read it: its text stays,
// and so does the backup; the new text is still in the work file.
TEST(ReplaceMenu, AMenuSavedAfterTheRunReadItIsLeftAlone) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kOld, 0640);
  fs.Put("acad.GV$", kEarlier, 0600);
  Prepared p;
  Prepare(fs, &p);
  fs.Put("acad.mnu", "saved by the editor\r\n", 0640);
  ReplaceOutcome outcome = Replace(fs, p, BackupRule::kFromOldMenu);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(outcome.failedStep, ReplaceStep::kMenuChanged);
  EXPECT_EQ(BytesOf(fs, "acad.mnu"), "saved by the editor\r\n");
  EXPECT_EQ(BytesOf(fs, "acad.GV$"), kEarlier);
  EXPECT_EQ(BytesOf(fs, "acadmnu.$gv"), kNew);
}

// Every call ReplaceMenu makes, failed in turn: the menu holds the new
// text and the backup the old, or the menu is as it was, the earlier
// backup's text is still there, the failing step is named, and the new
// text is kept under the work file's name.
TEST(ReplaceMenu, AnySingleFailureLeavesTheNewTextInPlaceOrNothingChanged) {
  int before = 0;
  int calls = 0;
  {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kOld, 0640);
    fs.Put("acad.GV$", kEarlier, 0600);
    Prepared p;
    Prepare(fs, &p);
    before = fs.calls();
    ASSERT_TRUE(Replace(fs, p, BackupRule::kFromOldMenu).replaced);
    calls = fs.calls() - before;
  }
  ASSERT_GT(calls, 0);
  int unchanged = 0;
  for (int k = 1; k <= calls; ++k) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kOld, 0640);
    fs.Put("acad.GV$", kEarlier, 0600);
    Prepared p;
    Prepare(fs, &p);
    fs.Plan(Fault{Op::kAny, "", before + k, test::IoError()});
    ReplaceOutcome outcome = Replace(fs, p, BackupRule::kFromOldMenu);
    const std::string what = "call " + std::to_string(k) + " of " + std::to_string(calls) + " (" +
                             fs.journal()[static_cast<std::size_t>(before + k - 1)] + ")";
    if (outcome.replaced) {
      EXPECT_EQ(outcome.failedStep, ReplaceStep::kNone) << what;
      EXPECT_EQ(BytesOf(fs, "acad.mnu"), kNew) << what;
      EXPECT_EQ(BytesOf(fs, "acad.GV$"), kOld) << what;
      continue;
    }
    EXPECT_NE(outcome.failedStep, ReplaceStep::kNone) << what;
    EXPECT_TRUE(outcome.error.Failed()) << what;
    EXPECT_EQ(BytesOf(fs, "acad.mnu"), kOld) << what;
    EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << what;
    EXPECT_TRUE(BytesOf(fs, "acad.GV$") == kEarlier || BytesOf(fs, "acad.GV$.~1~") == kEarlier)
        << what;
    EXPECT_EQ(BytesOf(fs, "acadmnu.$gv"), kNew) << what;
    ++unchanged;
  }
  // Some calls are steps the replacement cannot do without: had none
  // failed it, the loop would have tried nothing.
  EXPECT_GT(unchanged, 0);
}

}  // namespace
}  // namespace gv
