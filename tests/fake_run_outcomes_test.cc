// Whole runs against the fake file system and what each ends with: the
// files a run leaves and the lines it says, also where hard links are
// refused or the menu lies on another file system; the order that makes it
// durable; a run that finds its block in place; the waits for other runs'
// locks; and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/fake_run.h"

namespace gv {
namespace {

TEST(FakeRun, KeepsTheOldTextAndPutsTheNewInPlace) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.mnu").mode, 0640u);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  // The earlier backup held another text: it keeps it, under a number.
  EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, kEarlier);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", "acad.GV$.~1~"}));
  EXPECT_TRUE(Has(console.said,
                  "Menu acad.mnu was modified successfully.\n"
                  "Old menu is renamed to acad.GV$\n"
                  "==> The earlier backup held another text: it is kept as acad.GV$.~1~.\n"));
}

TEST(FakeRun, CopiesWhereRenameOrLinkCannotBeUsed) {
  struct Case {
    const char* name;
    bool otherDevice;
    bool linksRefused;
  };
  for (const Case c : {Case{"menu on another file system", true, false},
                       Case{"no hard links", false, true}, Case{"both", true, true}}) {
    FakeFileSystem fs;
    fs.AddDirectory("menus", c.otherDevice ? 2 : 1);
    PutMenuAndBackup(fs, "menus/acad.mnu");
    fs.Edit("menus/acad.mnu").attributes = {{"acl", "u:nobody:rw"}, {"user.note", "x"}};
    if (c.linksRefused) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"menus/acad.mnu", "c:/cad"}, fs, console), 0) << c.name;
    EXPECT_EQ(fs.At("menus/acad.mnu").bytes, NewText()) << c.name;
    EXPECT_EQ(fs.At("menus/acad.mnu").mode, 0640u) << c.name;
    EXPECT_EQ(fs.At("menus/acad.GV$").bytes, kMenu) << c.name;
    // Copies carry what protected the menu, the backup's copy too.
    for (const char* name : {"menus/acad.mnu", "menus/acad.GV$"}) {
      EXPECT_EQ(fs.At(name).attributes.count("acl"), 1u) << c.name << " " << name;
    }
    EXPECT_EQ(fs.At("menus/acad.GV$.~1~").bytes, kEarlier) << c.name;
    EXPECT_EQ(fs.Names(),
              (std::set<std::string>{"menus/acad.mnu", "menus/acad.GV$", "menus/acad.GV$.~1~"}))
        << c.name;
  }
}

// The order that makes a run durable, read from the calls the run made:
// the menu is checked to be the file read before its backup is made; the
// backup's directory is synced before the menu changes; the new text, with
// its protection, is synced before it takes the menu's place; the menu's
// directory is synced after the swap, before the report.
TEST(FakeRun, TheRunIsDurableInThisOrder) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  ASSERT_EQ(RunOn(fs, console), 0) << console.said;
  const std::vector<std::string>& calls = fs.journal();
  auto first = [&](Op op, const std::string& path, std::size_t from = 0) {
    const std::string call = FakeFileSystem::CallOf(op, path);
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i] == call) return i;
    }
    return calls.size();
  };
  auto last = [&](Op op, const std::string& path, std::size_t before) {
    const std::string call = FakeFileSystem::CallOf(op, path);
    for (std::size_t i = before; i-- > 0;) {
      if (calls[i] == call) return i;
    }
    return calls.size();
  };
  const std::size_t backupLinked = first(Op::kLink, "acad.GV$.gvnew");
  const std::size_t backupNamed = first(Op::kRenameNoReplace, "acad.GV$.gvnew -> acad.GV$");
  const std::size_t swapped = first(Op::kExchange, "acad.mnu.gvnew <-> acad.mnu");
  ASSERT_LT(swapped, calls.size());
  const std::size_t lastRead = last(Op::kRead, "acad.mnu", backupLinked);
  const std::size_t looked = last(Op::kStat, "acad.mnu", backupLinked);
  EXPECT_TRUE(lastRead < looked && looked < backupLinked) << "the menu is looked at again";
  EXPECT_LT(first(Op::kSyncDir, ".", backupNamed), swapped) << "the backup's directory synced";
  EXPECT_LT(last(Op::kSync, "acad.mnu.gvnew", swapped), swapped) << "the new text synced";
  EXPECT_LT(first(Op::kSyncDir, ".", swapped), calls.size()) << "the menu's directory synced";
  EXPECT_LT(last(Op::kSetMode, "acad.mnu.gvnew", swapped),
            last(Op::kSync, "acad.mnu.gvnew", swapped))
      << "the protection synced with it";
}

TEST(FakeRun, MenuWithOtherNamesIsSaidSo) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  ASSERT_FALSE(fs.Link("acad.mnu", "other.mnu").Failed());
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0);
  EXPECT_TRUE(Has(console.said,
                  "Old menu is renamed to acad.GV$\n"
                  "==> acad.mnu had 2 names; the others still hold the old text.\n"));
  EXPECT_EQ(fs.At("other.mnu").bytes, kMenu);
}

// Nothing is created, written, renamed or removed: the menu is only read.
// A login's run like this one decides from one open and one read of the
// menu and one look for a leftover work file, and takes no lock. A
// leftover work file is the one reason for such a run to take the locks,
// and it goes.
TEST(FakeRun, ARunThatFindsItsBlockChangesNoFile) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", test::Installed(kMenu), 0640);
  fs.Put("acad.GV$", kMenu, 0600);
  FakeConsole console;
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console), 0);
  EXPECT_TRUE(Has(console.said, "already holds the GLENTAVOR menu for C:/CAD")) << console.said;
  const std::set<Op> changing = {Op::kCreateNew, Op::kLink,       Op::kRename,   Op::kExchange,
                                 Op::kRemove,    Op::kWrite,      Op::kTruncate, Op::kSetMode,
                                 Op::kSetOwner,  Op::kAttributes, Op::kSync,     Op::kSyncDir,
                                 Op::kLock,      Op::kRenameNoReplace};
  for (const std::string& call : fs.journal()) {
    EXPECT_EQ(changing.count(FakeFileSystem::OpOf(call)), 0u) << call;
  }
  const auto count = [&](Op op, const std::string& path) {
    return std::count(fs.journal().begin(), fs.journal().end(), FakeFileSystem::CallOf(op, path));
  };
  EXPECT_EQ(count(Op::kOpenRead, "acad.mnu"), 1);
  EXPECT_EQ(count(Op::kStat, kWorkFileName), 1);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));

  fs.Put(kWorkFileName, "left by a run that was killed", 0600);
  FakeConsole left;
  ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, left), 0) << left.said;
  EXPECT_FALSE(fs.Has(kWorkFileName));
  EXPECT_TRUE(Has(left.said, "already holds the GLENTAVOR menu")) << left.said;
}

// ACAD reads a backslash in a macro as a pause: the block names the
// directory with forward slashes, which is what a run with them writes, and
// the report says so.
TEST(FakeRun, BackslashesInTheDirectoryAreWrittenAsForwardSlashes) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console, "c:\\gv\\cad"), 0);
  EXPECT_TRUE(Has(console.output,
                  "Old menu is renamed to acad.GV$\n"
                  "==> Note: the GLENTAVOR directory c:\\gv\\cad is written as C:/GV/CAD, since "
                  "ACAD reads a backslash in a menu macro as a pause.\n"));
  const std::string installed = fs.At("acad.mnu").bytes;
  EXPECT_TRUE(Has(installed, "(load \"C:/GV/CAD/gv/gv\")"));
  EXPECT_FALSE(Has(installed, "\\"));
  FakeConsole again;
  EXPECT_EQ(RunOn(fs, again, "c:/gv/cad"), 0);
  EXPECT_TRUE(Has(again.output, "already holds the GLENTAVOR menu for C:/GV/CAD")) << again.said;
}

// The menu and the work file in one directory: its one lock.
TEST(FakeRun, LockedFilesAreWaitedForAndSaidSoOnce) {
  for (const std::string& held : {std::string(kWorkFileName)}) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.Plan(Fault{Op::kLock, held + ".gvlock", 1, SysError::Of(kErrBusy, "file is busy")});
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), 0) << held;
    // Named as it is on disk: this file system's names are case-sensitive.
    const std::string& shown = held;
    EXPECT_TRUE(Has(console.said, "==> Waiting for " + shown + ", which another run is using.\n"))
        << console.said;
    // A run that must write waits for the lock until it gives up; one that
    // finds its block in place takes none and is not held up at all.
    fs.Plan(Fault{Op::kLock, held + ".gvlock", 0, SysError::Of(kErrBusy, "file is busy")});
    FakeConsole inPlace;
    EXPECT_EQ(RunOn(fs, inPlace), 0) << held;
    EXPECT_FALSE(Has(inPlace.said, "Waiting")) << inPlace.said;
    fs.Put("acad.mnu", kMenu, 0640);
    FakeConsole second;
    EXPECT_EQ(RunOn(fs, second), kErrBusy) << held;
    EXPECT_TRUE(Has(second.said, "==> Gave up waiting for " + shown + ": file is busy.\n"))
        << second.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  }
}

// Giving up, the run names whose lock file it waited for when that is
// another account's, whose run left it or holds it, by the account's name.
TEST(FakeRun, ALockHeldForGoodNamesItsFilesOwner) {
  struct Accounts : FakeFileSystem {
    std::string OwnerName(std::uint32_t owner) const override {
      return owner == 0 ? "root" : FakeFileSystem::OwnerName(owner);
    }
  };
  struct Case {
    const char* name;
    std::uint32_t owner;
    bool there;  // a file at the lock's name (else held on another machine, say)
    bool named;
    const char* record;  // what the lock file holds
  };
  const std::string taken =
      "gvmenu-lock 1\nrun 0123456789abcdef0123456789abcdef\nhost cadws7\n"
      "pid 4321\nfuture a key this build does not know\nend\n";
  const Case cases[] = {{"root's", 0, true, true, ""},
                        {"another user's", 1001, true, true, ""},
                        {"this run's own", 1000, true, false, ""},
                        {"none to be seen", 0, false, false, ""},
                        {"another user's, with a run's record", 1001, true, true, taken.c_str()},
                        {"a record cut short", 1000, true, false, "gvmenu-lock 1\nrun 01\npid 4"}};
  for (const Case& c : cases) {
    Accounts fs;
    fs.user = 1000;
    PutMenuAndBackup(fs);
    if (c.there) {
      fs.Put("acadmnu.$gv.gvlock", c.record, 0644);
      fs.Edit("acadmnu.$gv.gvlock").owner = c.owner;
    }
    fs.Plan(Fault{Op::kLock, "acadmnu.$gv.gvlock", 0, SysError::Of(kErrBusy, "file is busy")});
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), kErrBusy) << c.name;
    const std::string whose = c.owner == 0 ? "root" : "user " + std::to_string(c.owner);
    const std::string holder =
        c.record == taken ? "==> Its lock file acadmnu.$gv.gvlock was last taken by process 4321 "
                            "on cadws7.\n"
                          : "";
    std::string lines = "==> Gave up waiting for acadmnu.$gv: file is busy.\n";
    lines += holder;
    lines += "==> Its lock file acadmnu.$gv.gvlock belongs to " + whose;
    lines += "; if no run is going on, ";
    lines += c.owner == 0 ? "root" : whose + " or root";
    lines += " can remove it.\n";
    EXPECT_EQ(Has(console.said, lines), c.named) << c.name << console.said;
    EXPECT_EQ(Has(console.said, "belongs to"), c.named) << c.name << console.said;
    EXPECT_EQ(Has(console.said, "was last taken by"), !holder.empty()) << c.name << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << c.name;
  }
}

TEST(FakeRun, CtrlCAfterThePassLeavesTheMenuAlone) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  console.pressBreakAfterLine = 3;  // while the pass runs
  EXPECT_EQ(RunOn(fs, console), kExitInterrupted);
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier);
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_TRUE(Has(console.said, "*\n^C\n")) << console.said;
}

TEST(FakeRun, CtrlCDuringTheReplacementWaitsForIt) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  fs.onCall = [&](Op op, const std::string&) {
    if (op == Op::kRenameNoReplace) console.breakPending = true;
  };
  EXPECT_EQ(RunOn(fs, console), kExitInterrupted);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_FALSE(fs.Has(kWorkFileName));
  EXPECT_TRUE(Has(console.said, "*\n\n^C\n")) << console.said;
  EXPECT_FALSE(Has(console.said, "successfully"));
}

}  // namespace
}  // namespace gv
