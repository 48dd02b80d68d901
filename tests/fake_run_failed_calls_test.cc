// Whole runs against the fake file system with calls made to fail: any one
// call, or any two, with each cause, leaves the menu with its old text or
// its new one and loses no backup; the report names the file and the cause.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "support/fake_run.h"

namespace gv {
namespace {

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
  const std::string what = where + "\n" + console.said;
  for (const std::string& name : fs.Names()) {
    if (name != "acad.mnu" && name != "acad.GV$" && name != kWorkFileName) {
      EXPECT_TRUE(Has(console.said, name)) << name << " left unnamed, " << what;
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
  EXPECT_EQ(EarlierBackupAfter(fs, console.said), kEarlier) << what;
  if (fs.Has("acad.GV$") && fs.At("acad.GV$").bytes != kEarlier) {
    EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu) << what;
  }
  if (fs.Has(kWorkFileName) && !Has(console.said, "Runtime error")) {
    EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText()) << what;
    EXPECT_TRUE(Has(console.said, "was not modified; its new text is kept in acadmnu.$gv."))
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

// The menu's access rules or mode cannot be given to the new text (159):
// the run leaves no backup it made, no name beside the menu, and the new
// text only where its owner alone may open it and the report names it.
TEST(FakeRun, AccessRulesNotKeptLeaveNoNewBackupAndNoTextOthersCanOpen) {
  const SysError unsupported = SysError::Of(kErrInvalid, "operation not supported on this file");
  const struct {
    const char* name;
    Fault fault;
  } faults[] = {
      {"the access rules", Fault{Op::kAttributes, "acad.mnu.gvnew", 1, unsupported}},
      {"every mode", Fault{Op::kSetMode, "", 0, unsupported}},
  };
  for (const auto& f : faults) {
    for (bool earlier : {false, true}) {
      const std::string where = std::string(f.name) + (earlier ? ", earlier backup" : "");
      FakeFileSystem fs;
      if (earlier) {
        PutMenuAndBackup(fs);
      } else {
        fs.Put("acad.mnu", kMenu, 0666);
      }
      fs.Edit("acad.mnu").attributes = {{"acl", "u:nobody:rw"}};
      fs.Plan(f.fault);
      FakeConsole console;
      EXPECT_EQ(RunOn(fs, console), kErrInvalid) << where << console.said;
      EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu) << where;
      std::set<std::string> left = {"acad.mnu"};
      if (earlier) left.insert("acad.GV$");
      if (fs.Has(kWorkFileName)) left.insert(kWorkFileName);
      EXPECT_EQ(fs.Names(), left) << where << console.said;
      if (earlier) {
        EXPECT_EQ(fs.At("acad.GV$").bytes, kEarlier) << where;
      }
      const bool kept = fs.Has(kWorkFileName);
      if (kept) {
        EXPECT_EQ(fs.At(kWorkFileName).bytes, NewText()) << where;
        EXPECT_EQ(fs.At(kWorkFileName).mode, 0600u) << where;
        EXPECT_EQ(fs.At(kWorkFileName).attributes.count("acl"), 0u) << where;
      }
      EXPECT_EQ(Has(console.said, "its new text is kept in acadmnu.$gv."), kept)
          << where << console.said;
      EXPECT_EQ(Has(console.said, "==> Menu acad.mnu was not modified.\n"), !kept)
          << where << console.said;
    }
  }
}

// Memory that runs out at any call of a run (the call itself throws, as an
// allocation on its way would): the run ends 158 with a line that says so,
// the menu holds its old text or its new one, and the backup from before
// is never lost. Where the replacement had not begun, the menu was not
// modified, as the line says, and no work file stays.
TEST(FakeRun, MemoryThatRunsOutAtAnyCallEndsTheRunWith158) {
  FakeFileSystem baseline = Baseline(false);
  for (int k = 1; k <= baseline.calls(); ++k) {
    const std::string where = "call " + std::to_string(k) + " (" + baseline.journal()[k - 1] + ")";
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    fs.onCall = [&fs, k](Op, const std::string&) {
      if (fs.calls() == k) throw std::bad_alloc();
    };
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), 158) << where << "\n" << console.said;
    const std::string& menu = fs.At("acad.mnu").bytes;
    EXPECT_TRUE(menu == kMenu || menu == NewText()) << where;
    bool kept = false;
    for (const std::string& name : fs.Names()) kept = kept || fs.At(name).bytes == kEarlier;
    EXPECT_TRUE(kept) << where;
    if (Has(console.said, "==> Out of memory: acad.mnu was not modified.\n")) {
      EXPECT_EQ(menu, kMenu) << where;
      EXPECT_FALSE(fs.Has(kWorkFileName)) << where;
    } else {
      EXPECT_TRUE(Has(console.said,
                      "==> Out of memory: the run stopped while it replaced acad.mnu, which "
                      "holds its old text or its new one, whole.\n"))
          << where << "\n"
          << console.said;
    }
  }
}

// The new work file cannot say what it is: it is no work file the report
// could name, and goes.
TEST(FakeRun, AWorkFileThatCannotBeLookedAtGoes) {
  FakeFileSystem fs;
  PutMenuAndBackup(fs);
  fs.Plan(Fault{Op::kInfo, kWorkFileName, 1, test::IoError()});
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), kErrIo) << console.said;
  EXPECT_TRUE(Has(console.said, "Runtime error 150 at 0001:0020.")) << console.said;
  EXPECT_EQ(fs.Names(), (std::set<std::string>{"acad.mnu", "acad.GV$"}));
}

TEST(FakeRun, FailuresAreReportedWithTheFileAndTheCause) {
  struct Case {
    std::vector<Fault> faults;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{Fault{Op::kRenameNoReplace, "acad.GV$.gvnew -> acad.GV$", 1, test::AccessDenied()}},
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
        Fault{Op::kRenameNoReplace, "acad.GV$ -> acad.GV$.~1~", 1, test::AccessDenied()}},
       5,
       {"==> Cannot keep the old menu as acad.GV$: access denied."}},
      // Putting it back fails too: its second name is kept, and told.
      {{Fault{Op::kLink, "", 0, test::AccessDenied()},
        Fault{Op::kExchange, "acad.mnu.gvnew <-> acad.mnu", 1, test::IoError()},
        Fault{Op::kRenameNoReplace, "acad.GV$.~1~ -> acad.GV$", 1, test::AccessDenied()}},
       150,
       {"==> Cannot put the new text in place of acad.mnu: input/output error.",
        "==> Menu acad.mnu was not modified; its new text is kept in acadmnu.$gv.",
        "==> The earlier backup acad.GV$ is now kept as acad.GV$.~1~: access denied."}},
      // A leftover that cannot be removed is named.
      {{Fault{Op::kRenameNoReplace, "acad.GV$.gvnew -> acad.GV$", 1, test::AccessDenied()},
        Fault{Op::kRemove, "acad.GV$.gvnew", 1, test::AccessDenied()}},
       5,
       {"==> Warning: could not remove acad.GV$.gvnew: access denied."}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    PutMenuAndBackup(fs);
    for (const Fault& f : c.faults) fs.Plan(f);
    FakeConsole console;
    EXPECT_EQ(RunOn(fs, console), c.status) << console.said;
    std::string lines;
    for (const std::string& line : c.lines) lines += line + "\n";
    EXPECT_TRUE(Has(console.said, lines)) << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, kMenu);
  }
}

}  // namespace
}  // namespace gv
