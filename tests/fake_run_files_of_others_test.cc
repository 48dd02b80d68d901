// Files that a killed run, another user or another program left or put
// where a run works: a leftover work file that is no regular file or
// somebody else's, a backup name that is a link or a second name of the
// menu, a file swapped in beside the menu, a menu saved at the last
// instant. No link is followed, and nobody's file is lost or given the
// menu's protection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_run.h"

namespace gv {
namespace {

// What runs cut short left beside the menu goes, where the run could
// remove it and nothing is lost: a second name of the backup or the menu,
// a file of the runner's own, anybody's for root. Another user's file is
// kept and named, and names of any other shape are nobody's business here.
TEST(FakeRun, WhatRunsCutShortLeftBesideTheMenuGoesWhereNothingIsLost) {
  const std::set<std::string> made = {"acad.mnu", "acad.GV$", "acad.GV$.~1~"};
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> leave;
    std::set<std::string> kept;  // beside what a run makes
    std::vector<std::string> lines;
  };
  auto theirs = [](FakeFileSystem& fs, const std::string& name) {
    fs.Put(name, NewText(), 0644);
    fs.Edit(name).owner = 1000;
  };
  const Case cases[] = {
      {"the runner's own, with and without a number",
       [](FakeFileSystem& fs) {
         fs.Put("acad.mnu.gvnew", NewText(), 0600);
         fs.Put("acad.GV$.gvnew12", kMenu, 0600);
       },
       {},
       {"Removed acad.GV$.gvnew12 and acad.mnu.gvnew, which runs cut short left."}},
      {"another user's second name of the backup",
       [](FakeFileSystem& fs) {
         fs.Edit("acad.GV$").owner = 1000;
         ASSERT_FALSE(fs.Link("acad.GV$", "acad.mnu.gvnew").Failed());
       },
       {},
       {"Removed acad.mnu.gvnew, which a run cut short left."}},
      {"another user's own text",
       [&](FakeFileSystem& fs) { theirs(fs, "acad.mnu.gvnew"); },
       {"acad.mnu.gvnew"},
       {"==> Warning: acad.mnu.gvnew, which a run cut short left, is kept: it belongs to user "
        "1000."}},
      {"another user's own text, for root",
       [&](FakeFileSystem& fs) {
         fs.superUser = true;
         theirs(fs, "acad.mnu.gvnew");
       },
       {},
       {"Removed acad.mnu.gvnew, which a run cut short left."}},
      {"root's own text, for a user in her directory",
       [](FakeFileSystem& fs) {
         fs.user = 1000;
         for (const char* name : {"acad.mnu", "acad.GV$"}) fs.Edit(name).owner = 1000;
         fs.Put("acad.mnu.gvnew", NewText(), 0600);
         fs.Edit("acad.mnu.gvnew").owner = 0;
       },
       {},
       {"Removed acad.mnu.gvnew, which a run cut short left."}},
      {"a link at the name",
       [](FakeFileSystem& fs) { fs.PutSymlink("acad.mnu.gvnew", "acad.GV$"); },
       {"acad.mnu.gvnew"},
       {"==> Warning: acad.mnu.gvnew, which a run cut short left, is kept: not a regular file."}},
      {"names of another shape beside one of ours",
       [](FakeFileSystem& fs) {
         for (const char* name : {"acad.GV$.gvnew", "acad.mnu.gvnew01", "acad.mnu.gvnewx",
                                  "acad.mns.gvnew", "acad.mnu.gvnew.txt", "acad.gvnew"}) {
           fs.Put(name, "hers\r\n", 0600);
         }
       },
       {"acad.mnu.gvnew01", "acad.mnu.gvnewx", "acad.mns.gvnew", "acad.mnu.gvnew.txt",
        "acad.gvnew"},
       {"Removed acad.GV$.gvnew, which a run cut short left."}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    c.leave(fs);
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), 0) << c.name << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, NewText()) << c.name;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << c.name;
    std::set<std::string> expected = made;
    expected.insert(c.kept.begin(), c.kept.end());
    EXPECT_EQ(fs.Names(), expected) << c.name;
    EXPECT_EQ(Has(console.said, "cut short left"), !c.lines.empty()) << c.name << console.said;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Has(console.said, line + "\n")) << c.name << console.said;
    }
  }
}

// A run looks for what runs cut short left only where something says one
// was: the menu or the backup with another name, or a name the run means to
// take found taken, which is then cleared and taken after all. Where nothing
// was left, it reads no directory and looks up no temporary name, nor the
// work file's name before it creates it (on a file server, each a round
// trip); what was left still goes.
TEST(FakeRun, WhatRunsCutShortLeftIsLookedForOnlyWhereSomethingSaysSo) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> leave;
    const char* taken;  // the first name the run finds taken, "" for none
    const char* line;   // what the run says it removed
  };
  const Case cases[] = {
      {"nothing", [](FakeFileSystem&) {}, "", nullptr},
      {"the new text at the first temporary name",
       [](FakeFileSystem& fs) { fs.Put("acad.mnu.gvnew", NewText(), 0600); }, "acad.mnu.gvnew",
       "Removed acad.mnu.gvnew, which a run cut short left."},
      {"the work file", [](FakeFileSystem& fs) { fs.Put(kWorkFileName, "half\r\n", 0600); },
       kWorkFileName, nullptr},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu, 0640);
    c.leave(fs);
    FakeConsole console;
    ASSERT_EQ(RunOn(fs, console), 0) << c.name << console.said;
    EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"})) << c.name;
    EXPECT_EQ(fs.At("acad.mnu").bytes, NewText()) << c.name;
    EXPECT_EQ(c.line != nullptr && Has(console.said, std::string(c.line) + "\n"), c.line != nullptr)
        << c.name << console.said;
    const std::string taken = c.taken;
    const std::vector<std::string>& calls = fs.journal();
    auto first = [&](Op op, const std::string& path) {
      return std::find(calls.begin(), calls.end(), FakeFileSystem::CallOf(op, path)) -
             calls.begin();
    };
    const auto created = first(Op::kCreateNew, kWorkFileName);
    const auto linked = first(Op::kLink, "acad.mnu.gvnew");
    int tries = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string path = calls[i].substr(calls[i].find(' ') + 1);
      const bool stat = FakeFileSystem::OpOf(calls[i]) == Op::kStat;
      EXPECT_FALSE(stat && path == kWorkFileName && static_cast<long>(i) < created)
          << c.name << ": the work file's name looked up before its creation";
      EXPECT_FALSE(stat && Has(path, ".gvnew") && static_cast<long>(i) < linked)
          << c.name << ": " << path << " looked up before the new text's link";
      EXPECT_NE(path, "acad.mnu.gvnew1") << c.name;
      const Op takes = taken == kWorkFileName ? Op::kCreateNew : Op::kLink;
      if (!taken.empty() && calls[i] == FakeFileSystem::CallOf(takes, taken)) ++tries;
    }
    EXPECT_EQ(tries, taken.empty() ? 0 : 2) << c.name << ": taken again once cleared";
  }
}

TEST(FakeRun, OddWorkFilesAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> make;
    int status;
    const char* line;
  };
  const Case cases[] = {
      // Never followed: whatever it leads to, a link is no work file.
      {"a link to the backup", [](FakeFileSystem& fs) { fs.PutSymlink(kWorkFileName, "acad.GV$"); },
       5, "==> acadmnu.$gv is not a regular file"},
      {"a link to a file yet to be made",
       [](FakeFileSystem& fs) { fs.PutSymlink(kWorkFileName, "nowhere"); }, 5,
       "==> acadmnu.$gv is not a regular file"},
      {"a FIFO", [](FakeFileSystem& fs) { fs.PutFifo(kWorkFileName); }, 5,
       "==> acadmnu.$gv is not a regular file"},
      {"another user's",
       [](FakeFileSystem& fs) {
         fs.Put(kWorkFileName, "", 0666);
         fs.Edit(kWorkFileName).owner = 1000;
       },
       5, "==> acadmnu.$gv belongs to user 1000, whose run left it: remove it first."},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    c.make(fs);
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), c.status) << c.name;
    EXPECT_TRUE(Has(console.said, c.line)) << c.name << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << c.name;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier) << c.name;
    EXPECT_FALSE(fs.Has("nowhere")) << c.name;
  }
}

// A link there is never followed, nor kept as the backup: the text it leads
// to could be the one replaced, or anybody's.
TEST(FakeRun, AnEarlierBackupThatIsASymlinkIsRefused) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  fs.Put("elsewhere", kEarlier, 0600);
  fs.PutSymlink("acad.GV$", "elsewhere");
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 65);
  EXPECT_TRUE(Has(console.said,
                  "==> The backup acad.GV$ is a symbolic link: it could not keep the old text. "
                  "Remove it first.\n"))
      << console.said;
  EXPECT_TRUE(fs.At("acad.GV$").kind == FakeFileSystem::Node::Kind::kSymlink);
  EXPECT_EQ(fs.At("elsewhere").bytes, kEarlier);
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", "elsewhere"}));
}

TEST(FakeRun, BackupLeftAsASecondNameOfTheMenuIsReplaced) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  ASSERT_FALSE(fs.Link("acad.mnu", "acad.GV$").Failed());  // a run killed between its renames
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0) << console.said;
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
  EXPECT_FALSE(Has(console.said, "names;"));
}

// Under Wine a second name of a file shows one link, as a symbolic link to
// it would. Another run, for another directory, makes its backup a second
// name of the old menu and then swaps its new text in: a run that looked at
// the backup name before the lock saw a "link to the menu" there, and told
// the user to remove the only copy of the menu from before GLENTAVOR. Under
// the lock the backup is the old menu, which this run keeps.
TEST(FakeRun, WhatABackupNameHeldBeforeTheLockRefusesNothing) {
  FakeFileSystem fs;
  fs.oneLinkEach = true;
  fs.Put("acad.mnu", kMenu, 0640);
  ASSERT_FALSE(fs.Link("acad.mnu", "acad.GV$").Failed());
  const std::string others = test::Installed(kMenu, "d:/glentavor");
  bool swapped = false;
  // The other run ends as this one asks for the lock.
  fs.onCall = [&](Op op, const std::string&) {
    if (op != Op::kLock || swapped) return;
    swapped = true;
    fs.Put("acad.mnu", others, 0640);
  };
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0) << console.said;
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(Has(console.said, "Remove it")) << console.said;
  EXPECT_EQ(fs.At("acad.mnu").bytes, test::Installed(others));
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
}

// Whoever may write the menu's directory can put another file under the
// new text's name beside the menu, just before the run opens it again by
// that name: that file, somebody else's, is never given the menu's
// protection, nor the work file's mode or name; the run keeps its own new
// text under the work file's name and says so.
TEST(FakeRun, AFileSwappedInBesideTheMenuIsLeftAlone) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.Put("elsewhere/hers.txt", "hers\r\n", 0666);
  bool swapped = false;
  fs.onCall = [&](Op op, const std::string& path) {
    if (swapped || op != Op::kOpenRead || path != "acad.mnu.gvnew") return;
    swapped = true;
    ASSERT_FALSE(fs.Remove("acad.mnu.gvnew").Failed());
    ASSERT_FALSE(fs.Link("elsewhere/hers.txt", "acad.mnu.gvnew").Failed());
  };
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), kErrBusy) << console.said;
  ASSERT_TRUE(swapped);
  EXPECT_EQ(fs.At("elsewhere/hers.txt").bytes, "hers\r\n");
  EXPECT_EQ(fs.At("elsewhere/hers.txt").mode, 0666u);
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_NE(fs.At(kWorkFileName).inode, fs.At("elsewhere/hers.txt").inode);
  EXPECT_TRUE(Has(console.said, "acadmnu.$gv")) << console.said;
}

// A file put at the backup's name after the run saw none there, before
// the run links its backup: it is kept under a number, as any earlier
// backup of another text, and the report says where.
TEST(FakeRun, AFileThatAppearsAtTheBackupsNameIsKeptUnderANumber) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  bool put = false;
  fs.onCall = [&](Op op, const std::string& path) {
    if (op == Op::kLink && !put && path.find("acad.GV$") != std::string::npos) {
      put = true;
      fs.Put("acad.GV$", "notes of hers\r\n", 0600);
    }
  };
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0) << console.said;
  EXPECT_TRUE(put);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  ASSERT_TRUE(fs.Has("acad.GV$.~1~")) << console.said;
  EXPECT_EQ(fs.At("acad.GV$.~1~").bytes, "notes of hers\r\n");
  EXPECT_TRUE(Has(console.said, "it is kept as acad.GV$.~1~.")) << console.said;
}

// An editor that writes the menu in place (no new file, so no new name)
// while a run that keeps the backup from before GLENTAVOR goes on: the run
// replaces nothing, or swaps the menu back, and her lines stay in it.
TEST(FakeRun, AMenuWrittenInPlaceDuringTheRunIsLeftAlone) {
  const std::string mine = "[MINE]^c^cmine\r\n";
  for (Op moment : {Op::kLink, Op::kExchange}) {
    const std::string where = moment == Op::kLink ? "before the last look" : "at the swap";
    FakeFileSystem fs;
    fs.Put("acad.mnu", NewText(), 0640);
    fs.Put("acad.GV$", kMenu, 0600);
    bool written = false;
    fs.onCall = [&](Op op, const std::string&) {
      if (op == moment && !written) {
        written = true;
        fs.Edit("acad.mnu").bytes += mine;
      }
    };
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console, "d:/gv"), kErrBusy) << where << console.said;
    EXPECT_TRUE(written) << where;
    EXPECT_EQ(fs.At("acad.mnu").bytes, NewText() + mine) << where;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << where;
  }
}

// Another program saves the menu by rename at the very last instant, after
// the run looked: the swap brings its file out, and it is swapped back, not
// lost; nothing of the run's is left in its place.
TEST(FakeRun, AMenuSavedAtTheLastInstantIsSwappedBack) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  bool saved = false;
  fs.onCall = [&](Op op, const std::string&) {
    if (op == Op::kExchange && !saved) {
      saved = true;
      fs.Put("acad.mnu", "the editor's save\r\n", 0640);
    }
  };
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), kErrBusy);
  EXPECT_TRUE(Has(console.said,
                  "==> acad.mnu was replaced by another program during the run.\n"
                  "==> Menu acad.mnu was not modified; its new text is kept in acadmnu.$gv.\n"))
      << console.said;
  EXPECT_EQ(fs.At("acad.mnu").bytes, "the editor's save\r\n");
  EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier);
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$", kWorkFileName}));
  // Where it cannot be swapped back, the new text stays in place and the
  // other file is kept under the name the report gives.
  FakeFileSystem again;
  PutMenuAndBackup(again);
  saved = false;
  again.onCall = [&](Op op, const std::string&) {
    if (op == Op::kExchange && !saved) {
      saved = true;
      again.Put("acad.mnu", "the editor's save\r\n", 0640);
    }
  };
  again.Plan(Fault{Op::kExchange, "", 2, test::IoError()});
  FakeConsole second;
  EXPECT_EQ(RunOn(again, second), 0);
  EXPECT_TRUE(Has(second.said,
                  "==> The file another program put in place of acad.mnu is now "
                  "kept as acad.mnu.gvnew: input/output error.\n"))
      << second.said;
  EXPECT_EQ(again.At("acad.mnu.gvnew").bytes, "the editor's save\r\n");
  EXPECT_EQ(again.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(again.At("acad.GV$").bytes, kMenu);
}

}  // namespace
}  // namespace gv
