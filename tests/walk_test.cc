// The walk of a menu's name: every symbolic link on the way is judged where
// it is followed, on what the walk holds, and another user's say binds the
// file and its directory to her.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/driver.h"
#include "platform/printable.h"
#include "support/fake_file_system.h"

namespace gv {
namespace {

using test::FakeConsole;
using test::FakeFileSystem;

// The ids are spelled out in the refusal texts below, as "user 1002" and "user 1003", so a change
// here must be made there too.
constexpr std::uint32_t kAlice = 1002;
constexpr std::uint32_t kBob = 1003;
// Plain menu text without the block that a run puts in, so a run that does its job must leave the
// file different from this.
const std::string kMenu = "***POP1\r\n[Line]^c^cline\r\n";

// Changes the owner of the entry at `path` itself: given a symbolic link, it is the link that
// changes hands, not what it leads to. The cases count on an entry never passed here being root's.
void Own(FakeFileSystem& fs, const std::string& path, std::uint32_t owner) {
  fs.Edit(path).owner = owner;
}

TEST(Walk, EveryLinkOnTheWayIsJudgedWhereItIsFollowed) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> plant;  // the menu's name is "m.mnu"
    const char* refusedLink;                     // nullptr: the run does its job; else the
                                                 // start of the line that refuses it
    const char* changed;                         // the file that gets the new text
  };
  // In every row "m.mnu" itself is root's link, so the verdict falls on something further along
  // the way.
  const Case cases[] = {
      {"root's link to her link to root's file",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         fs.Put("/root/secret", kMenu);
         fs.PutSymlink("/home/alice/a.mnu", "/root/secret");
         Own(fs, "/home/alice/a.mnu", kAlice);
         fs.PutSymlink("m.mnu", "/home/alice/a.mnu");
       },
       "/home/alice/a.mnu is a symbolic link of user 1002 to a file that is not theirs", nullptr},
      {"through her link to a directory of root's",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         fs.Put("/root/acad.mnu", kMenu);
         // The link stands in the middle of the path: "/home/alice/dir/acad.mnu" would become
         // "/root/acad.mnu". The refusal must name the directory link, not the file behind it.
         fs.PutSymlink("/home/alice/dir", "/root");
         Own(fs, "/home/alice/dir", kAlice);
         fs.PutSymlink("m.mnu", "/home/alice/dir/acad.mnu");
       },
       "/home/alice/dir is a symbolic link of user 1002 to a file that is not theirs", nullptr},
      {"root's own link lying in her directory is hers to move",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         fs.Put("/root/secret", kMenu);
         // No Own() here: the link stays root's, and the owner of the directory around it is what
         // counts, since she could rename or replace it there.
         fs.PutSymlink("/home/alice/a.mnu", "/root/secret");
         fs.PutSymlink("m.mnu", "/home/alice/a.mnu");
       },
       "/home/alice/a.mnu is a symbolic link in the directory of user 1002 to a file", nullptr},
      {"her file in a directory she may not write",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         // The file is hers but "/etc" is not, so owning the target alone does not satisfy the
         // rule.
         fs.Put("/etc/hers.mnu", kMenu);
         Own(fs, "/etc/hers.mnu", kAlice);
         fs.PutSymlink("/home/alice/a.mnu", "/etc/hers.mnu");
         Own(fs, "/home/alice/a.mnu", kAlice);
         fs.PutSymlink("m.mnu", "/home/alice/a.mnu");
       },
       "/home/alice/a.mnu is a symbolic link of user 1002 into a directory that is not theirs",
       nullptr},
      {"her link, then bob's",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         fs.SetDirectory("/home/bob", kBob, 0755);
         fs.Put("/home/bob/b.mnu", kMenu);
         Own(fs, "/home/bob/b.mnu", kBob);
         // Taken alone, bob's link would pass: his link, his file, his directory. It is refused
         // because alice's link was followed first and the walk is already bound to user 1002.
         fs.PutSymlink("/home/bob/l.mnu", "b.mnu");
         Own(fs, "/home/bob/l.mnu", kBob);
         fs.PutSymlink("/home/alice/a.mnu", "/home/bob/l.mnu");
         Own(fs, "/home/alice/a.mnu", kAlice);
         fs.PutSymlink("m.mnu", "/home/alice/a.mnu");
       },
       "/home/bob/l.mnu is a symbolic link of user 1003 after a link of another user", nullptr},
      {"her link to her own file in her own directory",
       [](FakeFileSystem& fs) {
         fs.SetDirectory("/home/alice", kAlice, 0755);
         fs.Put("/home/alice/own.mnu", kMenu);
         Own(fs, "/home/alice/own.mnu", kAlice);
         // A relative target counts from the directory of the link, so this leads to
         // "/home/alice/own.mnu" and not to a file beside "m.mnu".
         fs.PutSymlink("/home/alice/a.mnu", "own.mnu");
         Own(fs, "/home/alice/a.mnu", kAlice);
         fs.PutSymlink("m.mnu", "/home/alice/a.mnu");
       },
       nullptr, "/home/alice/own.mnu"},
      {"root's link that others may have put where it lies",
       [](FakeFileSystem& fs) {
         // Root owns the directory, but 02775 has the group's write bit (020) set, so root's name
         // on the link does not show who put it there.
         fs.SetDirectory("/srv/grp", 0, 02775);
         fs.Put("/root/secret", kMenu);
         fs.PutSymlink("/srv/grp/acad.mnu", "/root/secret");
         fs.PutSymlink("m.mnu", "/srv/grp/acad.mnu");
       },
       "/srv/grp/acad.mnu is a symbolic link in a directory that others may write", nullptr},
      {"root's links only, ending anywhere",
       [](FakeFileSystem& fs) {
         fs.Put("/opt/cad/acad.mnu", kMenu);
         fs.PutSymlink("/opt/cad/current", "acad.mnu");
         fs.PutSymlink("m.mnu", "/opt/cad/current");
       },
       nullptr, "/opt/cad/acad.mnu"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    c.plant(fs);
    // Taken after planting and before the run. Names are the keys, so a file created or removed
    // shows up in the comparison as well as changed bytes.
    const std::map<std::string, std::string> before = [&] {
      std::map<std::string, std::string> all;
      for (const std::string& name : fs.Names()) all[name] = fs.At(name).bytes;
      return all;
    }();
    FakeConsole console;
    int status = RunMenuModifier({"m.mnu", "c:/cad"}, fs, console);
    if (c.refusedLink != nullptr) {
      EXPECT_EQ(status, 5) << c.name << console.output;
      // The table holds only the start of some lines, so this looks for the text after the "==> "
      // mark and leaves the rest of the line unchecked.
      EXPECT_NE(console.said.find(std::string("==> ") + c.refusedLink), std::string::npos)
          << c.name << console.output;
      // Nothing was opened for writing, created or removed anywhere.
      for (const std::string& call : fs.journal()) {
        // The journal catches what the comparison below cannot: a file made and removed again
        // would leave the same bytes behind, but not the same calls.
        const test::Op op = test::FakeFileSystem::OpOf(call);
        EXPECT_TRUE(op == test::Op::kResolve || op == test::Op::kStat) << c.name << ": " << call;
      }
      std::map<std::string, std::string> after;
      for (const std::string& name : fs.Names()) after[name] = fs.At(name).bytes;
      EXPECT_EQ(after, before) << c.name;
    } else {
      EXPECT_EQ(status, 0) << c.name << console.output;
      // Looks at the end of the links: a run that put its text in place of the link "m.mnu" would
      // leave this file equal to kMenu and fail.
      EXPECT_NE(fs.At(c.changed).bytes, kMenu) << c.name;
    }
  }
}

// Whatever the run makes, replaces or removes beside her file, she could
// have done herself: only in her own directory. A directory that others may
// write too is not enough: a sticky one keeps her from replacing their
// files, and an ACL or the group's bits may keep her out altogether.
TEST(Walk, HerFileMustLieInHerOwnDirectory) {
  struct Case {
    std::uint32_t owner;
    std::uint32_t mode;
    std::uint32_t group;
    int status;
  };
  // Ownership decides, not the mode: 0777 would let her write, yet it is refused both under root
  // and under bob, while her own 0755 passes.
  const Case cases[] = {{kAlice, 0755, kAlice, 0},
                        {0, 02775, kAlice, 5},
                        {0, 01777, 0, 5},
                        {0, 0777, 0, 5},
                        {kBob, 0777, kBob, 5}};
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.SetDirectory("/srv/cad", c.owner, c.mode, c.group);
    fs.Put("/srv/cad/alice.mnu", kMenu);
    Own(fs, "/srv/cad/alice.mnu", kAlice);
    // The link and its directory are hers in every row, so the directory of the target is all that
    // varies.
    fs.SetDirectory("/home/alice", kAlice, 0755);
    fs.PutSymlink("/home/alice/a.mnu", "/srv/cad/alice.mnu");
    Own(fs, "/home/alice/a.mnu", kAlice);
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"/home/alice/a.mnu", "c:/cad"}, fs, console), c.status)
        << std::oct << c.mode << console.output;
  }
}

TEST(Walk, NamesThatLeadNowhereSayWhy) {
  struct Case {
    const char* menu;
    int status;
    const char* cause;
  };
  // A missing directory on the way gives 3, a missing last name gives 2. A dangling link counts as
  // the latter: the walk gets as far as "nowhere.mnu" and finds nothing.
  const Case cases[] = {
      {"loop.mnu", 152, "too many levels of symbolic links"},
      {"missing/acad.mnu", 3, "path not found"},
      {"file.mnu/acad.mnu", 3, "path not found"},
      {"dangling.mnu", 2, "file not found"},
      {"dir.mnu", 5, "is a directory"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.PutSymlink("loop.mnu", "loop2.mnu");
    fs.PutSymlink("loop2.mnu", "loop.mnu");
    fs.Put("file.mnu", kMenu);
    fs.PutSymlink("dangling.mnu", "nowhere.mnu");
    fs.AddDirectory("dir.mnu");
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({c.menu, "c:/cad"}, fs, console), c.status) << c.menu;
    // The line carries the name as typed, "dangling.mnu" for instance, and not the name its link
    // leads to.
    EXPECT_NE(console.said.find(std::string("==> Cannot open ") + c.menu +
                                " for update: " + c.cause + "."),
              std::string::npos)
        << c.menu << console.output;
  }
}

TEST(Printable, ControlCharactersAreWrittenOut) {
  // Left raw, the escape sequence would erase the terminal's line and the carriage return would
  // start it afresh, so a file name could overwrite the message around it.
  EXPECT_EQ(Printable("x\x1b[2K\rMenu"), "x\\x1B[2K\\x0DMenu");
  EXPECT_EQ(Printable("tab\there\x7f"), "tab\\x09here\\x7F");
  EXPECT_EQ(Printable("csi\xc2\x9b"
                      "31m"),
            "csi\\u009B31m");
  // The same byte alone is not valid UTF-8, so it is written as a byte, with \x.
  EXPECT_EQ(Printable("raw\x9b"
                      "31m"),
            "raw\\x9B31m");
  for (const char* invisible :
       {"\xd8\x9c", "\xe2\x80\xa8", "\xe2\x80\x8b", "\xef\xbb\xbf", "\xf3\xa0\x80\x81", "\xc2\xad",
        "\xd8\x80", "\xef\xb8\x8f", "\xe3\x85\xa4"}) {
    // Only the start is compared: it tells the code point form from the byte form \x, whatever
    // digits follow.
    EXPECT_EQ(Printable(invisible).substr(0, 2), "\\u") << Printable(invisible);
  }
  // U+202E turns the text after it right to left, so a terminal that obeys it would show this name
  // as "abcexe.mnu".
  EXPECT_EQ(Printable("abc\xe2\x80\xae"
                      "unm.exe"),
            "abc\\u202Eunm.exe");
  // UTF-8 letters and a Windows name's backslashes stay as they are.
  EXPECT_EQ(Printable("C:\\Men\xc3\xbcs\\acad.mnu"), "C:\\Men\xc3\xbcs\\acad.mnu");
}

}  // namespace
}  // namespace gv
