// What protected the old menu goes with its text to the new one: mode,
// ACL and attributes, given only once the new text's name beside the menu
// is gone, and the work file is never wider than the menu. Where the
// access rules or the mode cannot be kept the menu is not replaced; another
// attribute lost is a warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/fake_run.h"

namespace gv {
namespace {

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
  EXPECT_EQ(RunOn(fs, console), 0) << console.said;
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
  EXPECT_TRUE(Has(console.said,
                  "==> acadmnu.$gv cannot keep the access rules of acad.mnu: operation not "
                  "supported on this file.\n"))
      << console.said;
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
    EXPECT_EQ(RunOn(fs, console), fits ? 0 : kErrInvalid) << mode << console.said;
    EXPECT_EQ(fs.At("acad.mnu").bytes, fits ? NewText() : kMenu) << mode;
  }
}

TEST(FakeRun, AnotherAttributeLostIsAWarning) {
  FakeFileSystem fs;
  fs.Put("acad.mnu", kMenu, 0640);
  fs.Edit("acad.mnu").attributes = {{"user.note", "hello"}};
  fs.Plan(Fault{Op::kAttributes, "acad.mnu.gvnew other", 1,
                SysError::Of(kErrInvalid, "operation not supported on this file")});
  FakeConsole console;
  EXPECT_EQ(RunOn(fs, console), 0);
  EXPECT_TRUE(Has(console.said,
                  "Old menu is renamed to acad.GV$\n"
                  "==> Warning: acad.mnu could not keep its attribute user.note: operation not "
                  "supported on this file.\n"))
      << console.said;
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

}  // namespace
}  // namespace gv
