// The whole run against a fake file system in which any call can fail.
#include <gtest/gtest.h>

#include <algorithm>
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

const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline", "**sub"});
const std::string kEarlier = "earlier backup\r\n";

std::string NewText() { return test::Installed(kMenu); }

void PutMenuAndBackup(FakeFileSystem& fs, const std::string& menu = "acad.mnu") {
  fs.Put(menu, kMenu, 0640);
  fs.Put(BackupName(menu), kEarlier, 0600);
}

using test::Has;

int RunOn(FakeFileSystem& fs, FakeConsole& console, const std::string& prefix = "c:/cad") {
  return RunMenuModifier({"acad.mnu", prefix}, fs, console);
}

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
  EXPECT_TRUE(Has(console.output,
                  "Menu acad.mnu was modified successfully.\r\n"
                  "Old menu is renamed to acad.GV$\r\n"
                  "==> The earlier backup held another text: it is kept as acad.GV$.~1~.\r\n"));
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

// Where the earlier backup is after a run that failed: under its name, or
// under the name the report gives it.
std::string EarlierBackupAfter(const FakeFileSystem& fs, const std::string& output) {
  const std::string marker = "is now kept as ";
  std::size_t at = output.find(marker);
  if (at == std::string::npos) return fs.Has("acad.GV$") ? fs.At("acad.GV$").bytes : "";
  at += marker.size();
  std::string name = output.substr(at, output.find(':', at) - at);
  return fs.Has(name) ? fs.At(name).bytes : "";
}

// A run with `faults` planned: the menu holds the old or the new text, the
// backup the earlier backup or the old text, the earlier backup is never
// lost, and nothing of ours is left behind unless the report names it.
void ExpectConsistent(const std::vector<Fault>& faults, const std::string& where) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  for (const Fault& f : faults) fs.Plan(f);
  FakeConsole console;
  int status = RunOn(fs, console);
  const std::string what = where + "\n" + console.output;
  for (const std::string& name : fs.Names()) {
    if (name != "acad.mnu" && name != "acad.GV$" && name != kWorkFileName) {
      EXPECT_TRUE(Has(console.output, name)) << name << " left unnamed, " << what;
    }
  }
  if (status == 0) {
    EXPECT_EQ(fs.At("acad.mnu").bytes, NewText()) << what;
    EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << what;
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
    EXPECT_TRUE(fs.Has("acad.GV$.~1~") && fs.At("acad.GV$.~1~").bytes == kEarlier) << what;
    return;
  }
  EXPECT_TRUE(status == faults[0].error.code ||
              (faults.size() > 1 && status == faults[1].error.code))
      << what;
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << what;
  EXPECT_EQ(fs.At("acad.mnu").mode, 0640u) << what;
  EXPECT_EQ(EarlierBackupAfter(fs, console.output), kEarlier) << what;
  if (fs.Has("acad.GV$") && fs.At("acad.GV$").bytes != kEarlier) {
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
  }
  if (fs.Has(kWorkFileName) && !Has(console.output, "Runtime error")) {
    EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText()) << what;
    EXPECT_TRUE(Has(console.output, "was not modified; its new text is kept in acadmnu.$gv."))
        << what;
  }
}

std::string Describe(const FakeFileSystem& run, int k, const SysError& error) {
  return "call " + std::to_string(k) + " (" + run.journal()[k - 1] + ") failing with " +
         error.cause;
}

// A run without planned failures, on a file system that has hard links or
// refuses them all (as FAT does), whose calls the tests below fail in turn.
FakeFileSystem Baseline(bool linksRefused) {
  FakeFileSystem baseline;
  PutMenuAndBackup(baseline);
  if (linksRefused) baseline.Plan(Fault{Op::kLink, "", 0, test::AccessDenied()});
  FakeConsole quiet;
  EXPECT_EQ(RunOn(baseline, quiet), 0);
  return baseline;
}

std::vector<Fault> AndLinksRefused(std::vector<Fault> faults, bool linksRefused) {
  if (linksRefused) faults.push_back(Fault{Op::kLink, "", 0, test::AccessDenied()});
  return faults;
}

TEST(FakeRun, AnySingleFailureLeavesTheFilesConsistent) {
  for (bool linksRefused : {false, true}) {
    FakeFileSystem baseline = Baseline(linksRefused);
    for (int k = 1; k <= baseline.calls(); ++k) {
      for (const SysError& error : {test::DiskFull(), test::AccessDenied(), test::IoError()}) {
        ExpectConsistent(AndLinksRefused({Fault{Op::kAny, "", k, error}}, linksRefused),
                         Describe(baseline, k, error));
      }
    }
  }
}

// Two failures in one run, for every pair of calls: a failure and then the
// step that would undo it. The second call is counted among the calls that
// remain after the first failed.
TEST(FakeRun, AnyTwoFailuresLoseNothing) {
  for (bool linksRefused : {false, true}) {
    FakeFileSystem baseline = Baseline(linksRefused);
    for (int first = 1; first <= baseline.calls(); ++first) {
      for (int second = first + 1; second <= baseline.calls() + 1; ++second) {
        ExpectConsistent(
            AndLinksRefused({Fault{Op::kAny, "", first, test::IoError()},
                             Fault{Op::kAny, "", second, test::AccessDenied()}},
                            linksRefused),
            Describe(baseline, first, test::IoError()) + ", then call " + std::to_string(second));
      }
    }
  }
}

TEST(FakeRun, FailuresAreReportedWithTheFileAndTheCause) {
  struct Case {
    std::vector<Fault> faults;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{Fault{Op::kRename, "acad.GV$.gvnew -> acad.GV$", 1, test::AccessDenied()}},
       5,
       {"==> Cannot keep the old menu as acad.GV$: access denied."}},
      {{Fault{Op::kExchange, "acad.mnu.gvnew <-> acad.mnu", 1, test::IoError()}},
       150,
       {"==> Cannot put the new text in place of acad.mnu: input/output error."}},
      {{Fault{Op::kCreateNew, "acad.GV$.gvnew", 1, test::DiskFull()},
        Fault{Op::kLink, "", 0, test::AccessDenied()}},
       101,
       {"==> Cannot keep the old menu as acad.GV$: acad.GV$.gvnew: disk full."}},
      // The earlier backup could not be kept under a second name: nothing
      // is changed, and the copy made for the new backup goes again.
      {{Fault{Op::kLink, "acad.GV$ -> acad.GV$.~1~", 1, test::AccessDenied()},
        Fault{Op::kRename, "acad.GV$ -> acad.GV$.~1~", 1, test::AccessDenied()}},
       5,
       {"==> Cannot keep the old menu as acad.GV$: access denied."}},
      // Putting it back fails too: its second name is kept, and told.
      {{Fault{Op::kLink, "", 0, test::AccessDenied()},
        Fault{Op::kExchange, "acad.mnu.gvnew <-> acad.mnu", 1, test::IoError()},
        Fault{Op::kRename, "acad.GV$.~1~ -> acad.GV$", 1, test::AccessDenied()}},
       150,
       {"==> Cannot put the new text in place of acad.mnu: input/output error.",
        "==> Menu acad.mnu was not modified; its new text is kept in acadmnu.$gv.",
        "==> The earlier backup acad.GV$ is now kept as acad.GV$.~1~: access denied."}},
      // A leftover that cannot be removed is named.
      {{Fault{Op::kRename, "acad.GV$.gvnew -> acad.GV$", 1, test::AccessDenied()},
        Fault{Op::kRemove, "acad.GV$.gvnew", 1, test::AccessDenied()}},
       5,
       {"==> Warning: could not remove acad.GV$.gvnew: access denied."}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    for (const Fault& f : c.faults) fs.Plan(f);
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), c.status) << console.output;
    std::string lines;
    for (const std::string& line : c.lines) lines += line + "\r\n";
    EXPECT_TRUE(Has(console.output, lines)) << console.output;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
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
  ASSERT_EQ(RunOn(fs, console), 0) << console.output;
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
  const std::size_t backupNamed = first(Op::kRename, "acad.GV$.gvnew -> acad.GV$");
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

TEST(FakeRun, TheNewMenuKeepsWhatProtectedTheOld) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.Edit("acad.mnu").attributes = {{"acl", "u:nobody:rw"}, {"user.note", "hello"}};
  // Others could open the work file by its name: it gets the menu's
  // protection only once its text has a name beside the menu and that name
  // is gone, and is synced with it before the exchange could publish it.
  bool nameGoneWhenProtected = false;
  bool protectedAtSync = false;
  fs.onCall = [&](Op op, const std::string& path) {
    // Given through the file opened again by its name beside the menu.
    if (path != "acad.mnu.gvnew") return;
    if (op == Op::kSetMode) nameGoneWhenProtected = !fs.Has(kWorkFileName);
    if (op == Op::kSync) {
      const auto& linked = fs.At("acad.mnu.gvnew");
      protectedAtSync = linked.mode == 0640 && linked.attributes.count("acl") == 1;
    }
  };
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0) << console.output;
  EXPECT_TRUE(nameGoneWhenProtected);
  EXPECT_TRUE(protectedAtSync);
  EXPECT_EQ(fs.At("acad.mnu").attributes, fs.At("acad.GV$").attributes);
}

TEST(FakeRun, AccessRulesThatCannotBeKeptRefuseTheReplacement) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.Edit("acad.mnu").attributes = {{"acl", "u:nobody:rw"}};
  fs.Plan(Fault{Op::kAttributes, "acad.mnu.gvnew", 1,
                SysError::Of(kErrInvalid, "operation not supported on this file")});
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), kErrInvalid);
  EXPECT_TRUE(Has(console.output,
                  "==> acadmnu.$gv cannot keep the access rules of acad.mnu: operation not "
                  "supported on this file.\r\n"))
      << console.output;
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At("acad.mnu").attributes.count("acl"), 1u);
  EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier);
}

// A file system without permission bits (FAT through FUSE): a new file
// whose bits already are the menu's will do; one that would be wider or
// narrower is refused like an ACL that cannot be kept.
TEST(FakeRun, PermissionBitsThatCannotBeSet) {
  for (std::uint32_t mode : {0600u, 0644u}) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.Edit("acad.mnu").mode = mode;
    fs.Plan(Fault{Op::kSetMode, "", 0,
                  SysError::Of(kErrInvalid, "operation not supported on this file")});
    FakeConsole console;
    // The work file is made for its owner alone.
    bool fits = mode == 0600u;
    EXPECT_EQ(RunOn(fs, console), fits ? 0 : kErrInvalid) << mode << console.output;
    EXPECT_EQ(fs.At("acad.mnu").bytes, fits ? NewText() : kMenu) << mode;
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
  EXPECT_TRUE(Has(console.output,
                  "==> acad.mnu was replaced by another program during the run.\r\n"
                  "==> Menu acad.mnu was not modified; its new text is kept in acadmnu.$gv.\r\n"))
      << console.output;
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
  EXPECT_TRUE(Has(second.output,
                  "==> The file another program put in place of acad.mnu is now "
                  "kept as acad.mnu.gvnew: input/output error.\r\n"))
      << second.output;
  EXPECT_EQ(again.At("acad.mnu.gvnew").bytes, "the editor's save\r\n");
  EXPECT_EQ(again.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(again.At("acad.GV$").bytes, kMenu);
}

TEST(FakeRun, AnotherAttributeLostIsAWarning) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  fs.Edit("acad.mnu").attributes = {{"user.note", "hello"}};
  fs.Plan(Fault{Op::kAttributes, "acad.mnu.gvnew other", 1,
                SysError::Of(kErrInvalid, "operation not supported on this file")});
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0);
  EXPECT_TRUE(Has(console.output,
                  "Old menu is renamed to acad.GV$\r\n"
                  "==> Warning: acad.mnu could not keep its attribute user.note: operation not "
                  "supported on this file.\r\n"))
      << console.output;
}

TEST(FakeRun, WorkFileIsNeverWiderThanTheMenu) {
  for (bool existed : {false, true}) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.Edit("acad.mnu").mode = 0600;
    if (existed) fs.Put(kWorkFileName, "old text", 0644);
    std::uint32_t modeAtFirstWrite = 0;
    fs.onCall = [&](Op op, const std::string& path) {
      if (op == Op::kWrite && path == kWorkFileName && modeAtFirstWrite == 0) {
        modeAtFirstWrite = fs.At(kWorkFileName).mode;
      }
    };
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), 0);
    EXPECT_EQ(modeAtFirstWrite, 0600u) << existed;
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
    EXPECT_TRUE(Has(console.output, c.line)) << c.name << console.output;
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
  EXPECT_TRUE(Has(console.output,
                  "==> The backup acad.GV$ is a symbolic link: it could not keep the old text. "
                  "Remove it first.\r\n"))
      << console.output;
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
  EXPECT_EQ(RunOn(fs, console), 0) << console.output;
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
  EXPECT_FALSE(Has(console.output, "names;"));
}

TEST(FakeRun, MenuWithOtherNamesIsSaidSo) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  ASSERT_FALSE(fs.Link("acad.mnu", "other.mnu").Failed());
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0);
  EXPECT_TRUE(Has(console.output,
                  "Old menu is renamed to acad.GV$\r\n"
                  "==> acad.mnu had 2 names; the others still hold the old text.\r\n"));
  EXPECT_EQ(fs.At("other.mnu").bytes, kMenu);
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
  };
  const Case cases[] = {{"root's", 0, true, true},
                        {"another user's", 1001, true, true},
                        {"this run's own", 1000, true, false},
                        {"none to be seen", 0, false, false}};
  for (const Case& c : cases) {
    Accounts fs;
    fs.user = 1000;
    PutMenuAndBackup(fs);
    if (c.there) {
      fs.Put("acadmnu.$gv.gvlock", "", 0644);
      fs.Edit("acadmnu.$gv.gvlock").owner = c.owner;
    }
    fs.Plan(Fault{Op::kLock, "acadmnu.$gv.gvlock", 0, SysError::Of(kErrBusy, "file is busy")});
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), kErrBusy) << c.name;
    const std::string whose = c.owner == 0 ? "root" : "user " + std::to_string(c.owner);
    EXPECT_EQ(Has(console.output, "==> Gave up waiting for acadmnu.$gv: file is busy.\r\n"
                                  "==> Its lock file acadmnu.$gv.gvlock belongs to " +
                                      whose + "; if no run is going on, remove it.\r\n"),
              c.named)
        << c.name << console.output;
    EXPECT_EQ(Has(console.output, "belongs to"), c.named) << c.name << console.output;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << c.name;
  }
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
  EXPECT_EQ(RunOn(fs, console), kErrBusy) << console.output;
  ASSERT_TRUE(swapped);
  EXPECT_EQ(fs.At("elsewhere/hers.txt").bytes, "hers\r\n");
  EXPECT_EQ(fs.At("elsewhere/hers.txt").mode, 0666u);
  EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText());
  EXPECT_NE(fs.At(kWorkFileName).inode, fs.At("elsewhere/hers.txt").inode);
  EXPECT_TRUE(Has(console.output, "acadmnu.$gv")) << console.output;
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
    EXPECT_TRUE(
        Has(console.output, "==> Waiting for " + shown + ", which another run is using.\r\n"))
        << console.output;
    // A run that must write waits for the lock until it gives up; one that
    // finds its block in place takes none and is not held up at all.
    fs.Plan(Fault{Op::kLock, held + ".gvlock", 0, SysError::Of(kErrBusy, "file is busy")});
    FakeConsole inPlace;
    EXPECT_EQ(RunOn(fs, inPlace), 0) << held;
    EXPECT_FALSE(Has(inPlace.output, "Waiting")) << inPlace.output;
    fs.Put("acad.mnu", kMenu, 0640);
    FakeConsole second;
    EXPECT_EQ(RunOn(fs, second), kErrBusy) << held;
    EXPECT_TRUE(Has(second.output, "==> Gave up waiting for " + shown + ": file is busy.\r\n"))
        << second.output;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  }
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
  EXPECT_TRUE(Has(console.output, "already holds the GLENTAVOR menu for C:/CAD")) << console.output;
  const std::set<Op> changing = {Op::kCreateNew, Op::kLink,     Op::kRename,   Op::kExchange,
                                 Op::kRemove,    Op::kWrite,    Op::kTruncate, Op::kSetMode,
                                 Op::kSetOwner,  Op::kAttributes, Op::kSync,   Op::kSyncDir,
                                 Op::kLock};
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
  ASSERT_EQ(RunMenuModifier({"acad.mnu", "c:/cad"}, fs, left), 0) << left.output;
  EXPECT_FALSE(fs.Has(kWorkFileName));
  EXPECT_TRUE(Has(left.output, "already holds the GLENTAVOR menu")) << left.output;
}

TEST(FakeRun, BackslashesInTheDirectoryAreNoted) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console, "c:\\cad"), 0);
  EXPECT_TRUE(Has(console.output,
                  "Old menu is renamed to acad.GV$\r\n"
                  "==> Note: ACAD reads a backslash in a menu macro as a pause; give the "
                  "directory as C:/CAD.\r\n"));
  EXPECT_TRUE(Has(fs.At("acad.mnu").bytes, "(load \"C:\\CAD/gv/gv\")"));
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
  EXPECT_TRUE(Has(console.output, "*\r\n^C\r\n")) << console.output;
}

TEST(FakeRun, CtrlCDuringTheReplacementWaitsForIt) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  FakeConsole console;
  fs.onCall = [&](Op op, const std::string&) {
    if (op == Op::kRename) console.breakPending = true;
  };
  EXPECT_EQ(RunOn(fs, console), kExitInterrupted);
  EXPECT_EQ(fs.At("acad.mnu").bytes, NewText());
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
  EXPECT_FALSE(fs.Has(kWorkFileName));
  EXPECT_TRUE(Has(console.output, "*\r\n\r\n^C\r\n")) << console.output;
  EXPECT_FALSE(Has(console.output, "successfully"));
}

}  // namespace
}  // namespace gv
