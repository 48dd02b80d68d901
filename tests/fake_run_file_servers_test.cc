// Whole runs against the fake file system as file-server clients in user
// space show it (links that show a file of their own, files that are busy
// while open), and runs whose locks did not keep each other out (two
// workstations whose clients keep locks on their own machines): no run
// renames over a name another made, undoes another's steps, or says its new
// text is kept where it is not; a run that lost its lock changes nothing
// more.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_run.h"

namespace gv {
namespace {

const std::string kLost =
    "==> The run no longer holds its lock file acadmnu.$gv.gvlock: another workstation's run took "
    "it over; it changed nothing more";

// Whether some file of the fake holds `bytes`.
bool Kept(const FakeFileSystem& fs, const std::string& bytes) {
  for (const std::string& name : fs.Names()) {
    if (fs.At(name).bytes == bytes) return true;
  }
  return false;
}

// A lock lost at any of the looks a run takes before a step others can see
// (the leftovers' removal, the backup, the numbered backups, the swap, every
// removal after): the run stops with 154 there, names the lock file, makes
// no change after it, undoes nothing, and names every name of its own it
// leaves; no text is lost.
TEST(FakeRun, ARunThatLostItsLockChangesNothingMore) {
  struct Setup {
    const char* name;
    std::function<void(FakeFileSystem&)> put;
  };
  const Setup setups[] = {
      {"an earlier backup of another text", [](FakeFileSystem& fs) { PutMenuAndBackup(fs); }},
      {"no backup yet", [](FakeFileSystem& fs) { fs.Put("acad.mnu", kMenu, 0640); }},
      {"no hard links, an earlier backup",
       [](FakeFileSystem& fs) {
         PutMenuAndBackup(fs);
         fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
       }},
      {"leftovers of a run cut short",
       [](FakeFileSystem& fs) {
         PutMenuAndBackup(fs);
         fs.Put(kWorkFileName, "half a text", 0600);
         ASSERT_FALSE(fs.Link("acad.mnu", "acad.mnu.gvnew").Failed());
       }},
  };
  const std::set<Op> changing = {Op::kCreateNew, Op::kLink,   Op::kRename,
                                 Op::kExchange,  Op::kRemove, Op::kRenameNoReplace};
  for (const Setup& setup : setups) {
    FakeFileSystem baseline;
    setup.put(baseline);
    FakeConsole quiet;
    ASSERT_EQ(RunOn(baseline, quiet), 0) << setup.name << quiet.said;
    // Every step others can see asks first.
    ASSERT_GE(baseline.stillHeldCalls, 4) << setup.name;
    for (int n = 1; n <= baseline.stillHeldCalls; ++n) {
      FakeFileSystem fs;
      setup.put(fs);
      fs.loseLocksAt = n;
      FakeConsole console;
      const std::string what = std::string(setup.name) + ", lost at look " + std::to_string(n) +
                               "\n" + console.said;
      EXPECT_EQ(RunOn(fs, console), kErrBusy) << what << console.said;
      EXPECT_TRUE(Has(console.said, kLost)) << what << console.said;
      ASSERT_GT(fs.lockLostAt, 0) << what;
      for (std::size_t i = static_cast<std::size_t>(fs.lockLostAt); i < fs.journal().size(); ++i) {
        EXPECT_EQ(changing.count(FakeFileSystem::OpOf(fs.journal()[i])), 0u)
            << what << fs.journal()[i] << "\n"
            << console.said;
      }
      const std::string& menu = fs.At("acad.mnu").bytes;
      EXPECT_TRUE(menu == kMenu || menu == NewText()) << what << console.said;
      EXPECT_TRUE(Kept(fs, kMenu)) << what << console.said;
      if (Kept(baseline, kEarlier)) {
        EXPECT_TRUE(Kept(fs, kEarlier)) << what << console.said;
      }
      FakeFileSystem before;
      setup.put(before);
      for (const std::string& name : fs.Names()) {
        // What a run cut short left, and the sweep did not reach, is no name
        // of this run's.
        if (name != "acad.mnu" && name != "acad.GV$" && name != kWorkFileName &&
            name.find(".~") == std::string::npos && !before.Has(name)) {
          EXPECT_TRUE(Has(console.said, name)) << name << " left unnamed, " << what
                                                  << console.said;
        }
      }
    }
  }
}

// Another file put at a name the run gives by a rename, at the instant of
// that rename (a run on another workstation whose lock did not keep this
// one out): the backup's name and a numbered name are only ever given where
// no file has them, so that file is never renamed over, and no text is lost.
TEST(FakeRun, ANameTakenAtTheInstantOfTheRenameIsNeverRenamedOver) {
  struct Case {
    const char* name;
    std::string rename;  // the rename at which the other file appears
    std::string at;      // where it appears
    bool linksRefused;
  };
  const Case cases[] = {
      {"the backup's name", "acad.GV$.gvnew -> acad.GV$", "acad.GV$", false},
      {"the backup's name, no links", "acad.GV$.gvnew -> acad.GV$", "acad.GV$", true},
      {"the earlier backup's number, no links", "acad.GV$ -> acad.GV$.~1~", "acad.GV$.~1~", true},
  };
  const std::string others = "another run's backup\r\n";
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    if (c.linksRefused) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
    bool put = false;
    fs.onCall = [&](Op op, const std::string& path) {
      if ((op == Op::kRename || op == Op::kRenameNoReplace) && path == c.rename && !put) {
        put = true;
        fs.Put(c.at, others, 0600);
      }
    };
    FakeConsole console;
    const int status = RunOn(fs, console);
    ASSERT_TRUE(put) << c.name;
    EXPECT_TRUE(fs.Has(c.at) && fs.At(c.at).bytes == others) << c.name << "\n" << console.said;
    EXPECT_TRUE(Kept(fs, kEarlier)) << c.name << "\n" << console.said;
    EXPECT_TRUE(Kept(fs, kMenu)) << c.name << "\n" << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, status == 0 ? NewText() : kMenu) << c.name << console.said;
  }
}

// A run that fails at the swap after another run (whose lock did not keep
// it out) put its own file at a name this run made, or took this run's work
// file for a leftover: the failed run's undoing removes only what it made
// itself, and says its new text is kept in the work file only where that
// name still leads to it.
TEST(FakeRun, AFailedRunUndoesOnlyItsOwnSteps) {
  const std::string others = "another run's file\r\n";
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> other;  // what the other run does at the swap
    bool linksRefused;
    std::string theirs;  // where its file is after, "" for none
  };
  const Case cases[] = {
      {"its backup in place of ours",
       [&](FakeFileSystem& fs) { fs.Put("acad.GV$", others, 0600); }, false, "acad.GV$"},
      {"its work file in place of ours, where the text was copied",
       [&](FakeFileSystem& fs) { fs.Put(kWorkFileName, others, 0600); }, true, kWorkFileName},
      {"our work file removed as a leftover, where the text was copied",
       [&](FakeFileSystem& fs) { ASSERT_FALSE(fs.Remove(kWorkFileName).Failed()); }, true, ""},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu, 0640);
    if (c.linksRefused) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
    fs.Plan(Fault{Op::kExchange, "acad.mnu.gvnew <-> acad.mnu", 1, test::IoError()});
    bool done = false;
    fs.onCall = [&](Op op, const std::string&) {
      if (op == Op::kExchange && !done) {
        done = true;
        c.other(fs);
      }
    };
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), kErrIo) << c.name << console.said;
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << c.name;
    if (!c.theirs.empty()) {
      EXPECT_TRUE(fs.Has(c.theirs) && fs.At(c.theirs).bytes == others)
          << c.name << console.said;
    }
    const bool workIsOurs = fs.Has(kWorkFileName) && fs.At(kWorkFileName).bytes == NewText();
    EXPECT_EQ(Has(console.said, "its new text is kept in acadmnu.$gv."), workIsOurs)
        << c.name << console.said;
  }
}

// File-server clients in user space as they come: sshfs makes hard links
// but shows each name as a file of its own; smbnetfs refuses to rename onto
// or remove a file that is open, as Windows does. Installs, a run again, a
// check and a removal all end as on a local disk, each fall-back said once
// where it is met, and no temporary name is left behind.
TEST(FakeRun, FileServerClientsInUserSpaceWorkAsALocalDisk) {
  struct Case {
    const char* name;
    bool ownInodes;
    bool busyWhileOpen;  // and no hard links at all
    std::vector<std::string> notes;
  };
  const std::string links =
      "==> Note: links in . give each name a file of its own: the text was copied instead.";
  const Case cases[] = {
      {"sshfs", true, false, {links}},
      {"smbnetfs", false, true, {}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.linksGiveOwnInodes = c.ownInodes;
    fs.openFilesAreBusy = c.busyWhileOpen;
    if (c.busyWhileOpen) fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
    const std::set<std::string> names = {"acad.mnu", "acad.GV$", "acad.GV$.~1~"};
    FakeConsole install;
    EXPECT_EQ(RunOn(fs, install), 0) << c.name << install.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, NewText()) << c.name;
    EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << c.name;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << c.name;
    EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, kEarlier) << c.name;
    EXPECT_EQ(fs.Names(), names) << c.name << install.said;
    for (const std::string& note : c.notes) {
      const std::size_t at = install.said.find(note);
      EXPECT_NE(at, std::string::npos) << c.name << install.said;
      EXPECT_EQ(install.said.find(note, at + 1), std::string::npos) << c.name << install.said;
    }
    FakeConsole again;
    EXPECT_EQ(RunOn(fs, again), 0) << c.name << again.said;
    EXPECT_TRUE(Has(again.said, "already holds")) << c.name << again.said;
    FakeConsole check;
    EXPECT_EQ(RunMenuModifier({"--check", "acad.mnu", "c:/cad"}, fs, check), 0) << c.name;
    FakeConsole removal;
    EXPECT_EQ(RunMenuModifier({"--remove", "acad.mnu"}, fs, removal), 0)
        << c.name << removal.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << c.name << removal.said;
    EXPECT_EQ(fs.Names(), names) << c.name << removal.said;
  }
}

// FUSE's own library hides a file that is open on the client when another
// is renamed onto it, and removes it at its last close, also where the
// rename fails (its source gone: another workstation's run took it for a
// leftover). The menu is closed before anything is renamed onto it, so a
// failed rename leaves it as it was.
TEST(FakeRun, ARenameOntoTheMenuThatFailsNeverTakesTheMenuWithIt) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.renameHidesOpenTargets = true;
  fs.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
  fs.Plan(Fault{Op::kExchange, "", 0, SysError::Of(kErrInvalid, "invalid argument")});
  fs.Plan(Fault{Op::kRename, "acad.mnu.gvnew -> acad.mnu", 1,
                SysError::Of(kErrFileNotFound, "file not found")});
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), kErrFileNotFound) << console.said;
  ASSERT_TRUE(fs.Has("acad.mnu")) << console.said;
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier) << console.said;
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", kWorkFileName}))
      << console.said;
}

}  // namespace
}  // namespace gv
