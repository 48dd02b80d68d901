// Lock files that a killed run of another account left behind: no run holds
// them, so they stop no run that may replace them, while a lock that such a
// run really holds is waited for. The runs are real processes; the other
// account is a uid of its own (setpriv, or a child of this process that gave
// up root). They meet on what the runs print and on the locks themselves,
// never on time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/needs.h"
#include "support/other_user.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/started_tool.h"

namespace gv {
namespace {

using test::AsUser;
using test::HeldByAnotherRun;
using test::Launch;
using test::MakeDirectory;
using test::OtherUser;
using test::Started;

constexpr uid_t kAlice = 1002;
const std::string kMenu = ItemMenu(3);
const std::string kWaiting = ", which another run is using.\n";

void Shell(const std::string& dir, const std::string& script) {
  ToolRun run = RunCommand(dir, {"sh", "-c", script + " 2>&1 && echo ok"});
  ASSERT_EQ(run.output, "ok\n") << script;
}

// Alice's menu in a directory `home` below one of root's that everybody may
// enter: hers, or root's and sticky (as /tmp is), where she may make files
// but remove only her own.
struct Home {
  explicit Home(bool sticky = false) : home(top / "home") {
    EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0);
    MakeDirectory(home);
    WriteWholeFile(home + "/acad.mnu", kMenu);
    Shell(top.path(), sticky ? "chown 1002:1002 home/acad.mnu && chmod 1777 home"
                             : "chown -R 1002:1002 home && chmod 755 home");
  }
  // The files in her directory, by their names there.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : top.Files()) {
      if (name.rfind("home/", 0) == 0) files[name.substr(5)] = bytes;
    }
    return files;
  }
  ScratchDir top;
  std::string home;
};

std::map<std::string, std::string> Replaced() {
  return {{"acad.mnu", PassForCad(kMenu)}, {"acad.GV$", kMenu}};
}

// A run of root's on `menu` (in `dir`, as typed there), killed while it
// holds its locks, before it makes its work file: at its second seek, to
// the start of the menu that it reads again under the locks. Started with
// the umask `umask`.
void KillARootRunThatHoldsLocks(const std::string& dir, const std::string& menu,
                                const std::string& umask = "022") {
  ToolRun root = RunTool(dir, {menu, "c:/cad"},
                         {"sh", "-c", "umask " + umask + " && exec \"$0\" \"$@\"", "env",
                          "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null", "-e",
                          "trace=lseek", "-e", "inject=lseek:signal=SIGKILL:when=2"});
  ASSERT_EQ(root.status, 128 + SIGKILL) << root.output;
}

bool IsRoots(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

// Whether `path` is a lock file of this build's that only its owner `uid`
// may open: what a leftover must be for her next run to simply take it.
bool IsOnlyFor(const std::string& path, uid_t uid) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 07777) == 0600 && Has(test::ReadWholeFile(path), "\nrun ");
}

// What a run of root's left in her directory, killed while it held its
// lock, stops no run of hers: a lock file of this build's is hers from the
// start, and one that the build before left (root's, 0600 where it was
// killed before it opened it up, else 0644) is replaced.
TEST(LocksLeftBehind, AKilledRootRunsLockFilesStopNoRunOfTheUser) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  struct Case {
    const char* name;
    const char* umask;  // of the killed run of this build
    mode_t before;      // else the mode of the empty file the build before left
  };
  const Case cases[] = {{"this build, umask 022", "022", 0},
                        {"this build, umask 077", "077", 0},
                        {"the build before, killed before it opened the file up", nullptr, 0600},
                        {"the build before, killed holding it", nullptr, 0644}};
  for (const Case& c : cases) {
    Home her;
    const std::string lock = her.home + "/acadmnu.$gv.gvlock";
    if (c.umask != nullptr) {
      KillARootRunThatHoldsLocks(her.home, "acad.mnu", c.umask);
      ASSERT_TRUE(IsOnlyFor(lock, kAlice)) << c.name;
    } else {
      ASSERT_EQ(::close(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, c.before)), 0);
      ASSERT_EQ(::chmod(lock.c_str(), c.before), 0);
      ASSERT_TRUE(IsRoots(lock)) << c.name;
    }
    ToolRun run = RunTool(her.home, {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
    EXPECT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_FALSE(Has(run.said(), "Waiting")) << c.name << run.output;
    EXPECT_EQ(her.Files(), Replaced()) << c.name;
  }
}

// Her run waits for a lock of root's on her directory, as the work file's
// where it is her current directory, else as the menu's, and then does its
// job.
TEST(LocksLeftBehind, ALockThatARootRunHoldsIsWaitedFor) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  struct Case {
    const char* where;  // her current directory, in her home
    const char* menu;   // as she types it
    const char* shown;  // the file she waits for
  };
  const Case cases[] = {{".", "acad.mnu", "acadmnu.$gv"}, {"work", "../acad.mnu", "../acad.mnu"}};
  for (const Case& c : cases) {
    Home her;
    MakeDirectory(her.home + "/work");
    Shell(her.home, "chown 1002:1002 work");
    auto held = std::make_unique<HeldByAnotherRun>(her.home + "/acadmnu.$gv");
    Started alice(her.home + "/" + c.where, {c.menu, "c:/cad"}, AsUser(kAlice, kAlice));
    ASSERT_TRUE(alice.ReadUntil(std::string("==> Waiting for ") + c.shown + kWaiting))
        << c.where << alice.output;
    held.reset();
    EXPECT_EQ(alice.Wait(), 0) << c.where << alice.output;
    EXPECT_TRUE(Has(alice.output, "was modified successfully")) << alice.output;
    EXPECT_EQ(her.Files(), Replaced()) << c.where;
  }
}

struct Outcome {
  int status;
  std::string output;
};

// Her run on acad.mnu in `dir`, in a child process of hers, that waits for
// others at most `bound`.
Outcome RunAsAlice(const std::string& dir, std::chrono::milliseconds bound) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  OtherUser alice(kAlice, [&] {
    if (::chdir(dir.c_str()) != 0) return 98;
    PosixFileSystem fs{bound};
    test::FakeConsole console;
    int status = RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console);
    const std::string& text = console.said;
    return ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? status
                                                                                          : 97;
  });
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  return {alice.Wait(), output};
}

// Where she may not replace root's file, or where a run of root's holds
// it, she waits as for a run that holds it; giving up, she is told whose it
// is and who can remove it. Nothing of hers is left.
TEST(LocksLeftBehind, ALockFileThatCannotGoIsWaitedForAndItsOwnerNamed) {
  GV_NEEDS(test::kAsRoot);
  struct Case {
    const char* name;
    bool sticky;
    bool held;  // by a process of root's, with the lock a run takes
  };
  const Case cases[] = {{"root's, in root's sticky directory", true, false},
                        {"root's, held by a run of root's", false, true}};
  for (const Case& c : cases) {
    Home her(c.sticky);
    const std::string lock = her.home + "/acadmnu.$gv.gvlock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct flock write = {};
    write.l_type = F_WRLCK;
    write.l_whence = SEEK_SET;
    if (c.held) {
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &write), 0);
    }
    ASSERT_TRUE(IsRoots(lock)) << c.name;
    Outcome run = RunAsAlice(her.home, std::chrono::milliseconds(300));
    ::close(fd);
    EXPECT_EQ(run.status, 154) << c.name << run.output;
    EXPECT_TRUE(Has(run.output, "==> Waiting for acadmnu.$gv" + kWaiting +
                                    "==> Gave up waiting for acadmnu.$gv: file is busy.\n"))
        << c.name << run.output;
    EXPECT_TRUE(Has(run.output,
                    "acadmnu.$gv.gvlock belongs to root; if no run is going on, root can remove "
                    "it.\n"))
        << c.name << run.output;
    EXPECT_TRUE(IsRoots(lock)) << c.name;
    EXPECT_EQ(her.Files(),
              (std::map<std::string, std::string>{{"acad.mnu", kMenu}, {"acadmnu.$gv.gvlock", ""}}))
        << c.name;
  }
}

// A lock file as a run of root's made it, left where the run was killed
// at its first sync (the work file's), with both locks held.
struct Access {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::string acl;  // getfacl's entries, one a line, "" where the mode says it all
};

Access AccessOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  ToolRun acl = RunCommand("/", {"sh", "-c", "getfacl -cpn --skip-base \"$0\"", path});
  std::string entries = acl.output;
  return {st.st_uid, st.st_gid, st.st_mode & 07777, entries};
}

// `group`, where not 0, is a group the user is a member of besides her own.
bool MayOpen(uid_t uid, const std::string& path, const char* how, gid_t group = 0) {
  std::vector<std::string> argv = AsUser(
      uid, uid,
      group == 0 ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(group)});
  argv.insert(argv.end(), {"sh", "-c", std::string("exec 3") + how + "\"$0\"", path});
  return RunCommand("/", argv).status == 0;
}

// Who may open a lock file: for reading and writing, exactly the accounts
// that may write its directory (its owner, where root makes it in her
// directory; its group where that may write it; a user its access list
// lets write it); nobody else, not even for reading: not a member of a
// group that may not write it where others may, nor one whose entry in its
// access list may not, whatever the group may. Where the file system
// cannot keep an access list, the run says so once.
TEST(LocksLeftBehind, OnlyThoseWhoMayWriteTheDirectoryMayOpenItsLockFile) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace", "setfacl", "getfacl");
  constexpr uid_t kReader = 1004;
  struct Case {
    const char* name;
    const char* setup;  // in her home, which is hers, 755
    Access made;
    uid_t writer;       // another account that may open it for writing, or 0
    gid_t writerGroup;  // a group the writer is a member of, or 0
    gid_t readerGroup;  // a group the reader (who may not write it) is a member of, or 0
  };
  const Case cases[] = {
      {"her own directory", "", {kAlice, 0, 0600, ""}, 0, 0, 0},
      {"a directory her group may write",
       "chgrp 1005 . && chmod 2775 .",
       {kAlice, 1005, 0660, ""},
       0,
       0,
       0},
      {"a directory its group may write, with a default access list",
       "chmod 775 . && setfacl -d -m u:1004:rw- .",
       {kAlice, 0, 0660, ""},
       0,
       0,
       0},
      {"a user the access list lets write, and one its default list would",
       "chmod 775 . && setfacl -m u:1003:rwx,u:1004:r-x . && setfacl -d -m u:1004:rw- .",
       {kAlice, 0, 0660, "user:1003:rw-\n"},
       1003,
       0,
       0},
      {"a directory others may write and its group may not",
       "chgrp 1005 . && chmod 0757 .",
       {kAlice, 1005, 0606, ""},
       1003,
       0,
       1005},
      {"a member of its group whose entry in its access list may not write it",
       "chgrp 1005 . && chmod 2775 . && setfacl -m u:1004:r-x .",
       {kAlice, 1005, 0660, "user:1004:---\n"},
       1003,
       1005,
       1005},
      {"a directory its group may write but not search",
       "chgrp 1005 . && chmod 0765 .",
       {kAlice, 0, 0600, ""},
       0,
       0,
       1005},
  };
  for (const Case& c : cases) {
    Home her;
    if (*c.setup != '\0') Shell(her.home, c.setup);
    ToolRun root = RunTool(her.home, {"acad.mnu", "c:/cad"},
                           {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", "/dev/null", "-e",
                            "trace=fsync", "-e", "inject=fsync:signal=SIGKILL:when=1"});
    ASSERT_EQ(root.status, 128 + SIGKILL) << c.name << root.output;
    const std::string lock = her.home + "/acadmnu.$gv.gvlock";
    const Access made = AccessOf(lock);
    EXPECT_EQ(made.owner, c.made.owner) << c.name;
    if (c.made.group != 0) {
      EXPECT_EQ(made.group, c.made.group) << c.name;
    }
    EXPECT_EQ(made.mode, c.made.mode) << c.name;
    EXPECT_TRUE(Has(made.acl, c.made.acl)) << c.name << made.acl;
    EXPECT_FALSE(Has(made.acl, "1004:rw")) << c.name << made.acl;
    EXPECT_TRUE(MayOpen(kAlice, lock, "<>")) << c.name;
    if (c.writer != 0) {
      EXPECT_TRUE(MayOpen(c.writer, lock, "<>", c.writerGroup)) << c.name;
    }
    EXPECT_FALSE(MayOpen(kReader, lock, "<", c.readerGroup)) << c.name;
  }
  // Where the access list cannot be given: said once for the run's two lock
  // files, and the run goes on.
  Home her;
  MakeDirectory(her.home + "/work");
  Shell(her.home, "chown 1002:1002 work && chmod 775 . work && setfacl -m u:1003:rwx . work");
  ToolRun run = RunTool(her.home + "/work", {"../acad.mnu", "c:/cad"},
                        {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", "/dev/null", "-e",
                         "trace=fsetxattr", "-e", "inject=fsetxattr:error=EOPNOTSUPP"});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string line = "==> Some who may write beside the lock file ";
  EXPECT_EQ(run.output.find(line), run.output.rfind(line)) << run.output;
  EXPECT_TRUE(Has(run.said(), line + "acadmnu.$gv.gvlock cannot open it: the file system keeps no "
                                     "access list; their runs wait for this one's as for another "
                                     "user's.\n"))
      << run.output;
  // Her run, in her directory that others may write and its group, which
  // she is no member of, may not: the file keeps her group, and then
  // nobody but her may open it, lest the group's members get the bits of
  // others. Said, and the run goes on.
  Home hers;
  Shell(hers.home, "chgrp 1005 . && chmod 0757 .");
  // strace, as she runs it, looks the program up by its name: a copy she
  // may reach, wherever the build lies (root's own home is closed to her).
  ScratchDir tool;
  const std::string copy = tool / "gvmenu";
  WriteWholeFile(copy, test::ReadWholeFile(GVMENU_BINARY));
  Shell(tool.path(), "chmod 755 . gvmenu");
  std::vector<std::string> asAlice = AsUser(kAlice, kAlice);
  asAlice.insert(asAlice.end(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", "/dev/null",
                                 "-e", "trace=fsync", "-e", "inject=fsync:signal=SIGKILL:when=1",
                                 copy, "acad.mnu", "c:/cad"});
  ToolRun killed = RunCommand(hers.home, asAlice);
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.output;
  const std::string lock = hers.home + "/acadmnu.$gv.gvlock";
  EXPECT_EQ(AccessOf(lock).mode, 0600u);
  EXPECT_FALSE(MayOpen(kReader, lock, "<", 1005));
  ::unlink(lock.c_str());
  ::unlink((hers.home + "/acadmnu.$gv").c_str());
  run = RunTool(hers.home, {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.said(), line + "acadmnu.$gv.gvlock cannot open it: it cannot have the "
                                     "directory's group; their runs wait for this one's as for "
                                     "another user's.\n"))
      << run.output;
}

// A file of hers that a member of her group linked at the lock's name is
// no lock file: her run writes nothing into it (nor replaces it) and stops
// as for another file at that name. Both ways: she may open it, or only
// root may.
TEST(LocksLeftBehind, ALockFileWithOtherNamesIsNoLockFile) {
  GV_NEEDS(test::kAsRoot, "setpriv");
  for (const char* mode : {"0664", "0600"}) {
    Home her;
    Shell(her.home, std::string("chgrp 1005 . && chmod 2775 . && : >notes.txt && chmod ") + mode +
                        " notes.txt && chown " + (mode[2] == '6' ? "1002" : "0") +
                        ":1005 notes.txt && ln notes.txt acadmnu.\\$gv.gvlock");
    ToolRun run = RunTool(her.home, {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice));
    EXPECT_EQ(run.status, 5) << mode << run.output;
    EXPECT_TRUE(Has(run.said(),
                    ": acadmnu.$gv.gvlock is not a lock file of gvmenu's: it has "
                    "other names.\n"))
        << mode << run.output;
    EXPECT_EQ(her.Files(), (std::map<std::string, std::string>{
                               {"acad.mnu", kMenu}, {"notes.txt", ""}, {"acadmnu.$gv.gvlock", ""}}))
        << mode;
  }
}

constexpr uid_t kBob = 1003;  // may read her directory, and nothing more

// Bob holds what he can of her lock file `path`, as long as this lasts:
// open for reading, with an OFD read lock and a shared flock, which is all
// a reader can take.
class ReaderHolds {
 public:
  explicit ReaderHolds(const std::string& path) {
    EXPECT_EQ(::pipe(toChild_), 0);
    EXPECT_EQ(::pipe(fromChild_), 0);
    bob_ = std::make_unique<OtherUser>(kBob, [this, path] {
      int fd = ::open(path.c_str(), O_RDONLY);
      struct flock lock = {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      const bool held =
          fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      char go = 0;
      if (::write(fromChild_[1], held ? "y" : "n", 1) != 1) return 3;
      return ::read(toChild_[0], &go, 1) == 1 ? 0 : 4;
    });
    char answer = 0;
    EXPECT_EQ(::read(fromChild_[0], &answer, 1), 1);
    holds = answer == 'y';
  }
  ~ReaderHolds() {
    EXPECT_EQ(::write(toChild_[1], "g", 1), 1);
    EXPECT_EQ(bob_->Wait(), 0);
    for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]}) ::close(fd);
  }
  ReaderHolds(const ReaderHolds&) = delete;
  ReaderHolds& operator=(const ReaderHolds&) = delete;
  bool holds = false;

 private:
  int toChild_[2] = {-1, -1};
  int fromChild_[2] = {-1, -1};
  std::unique_ptr<OtherUser> bob_;
};

// A reader cannot pin a lock file that a killed run left: one of this
// build's he cannot even open; one the build before left (hers, 0644) he
// holds with all a reader can take, and still neither her run nor root's
// --remove of her menu waits for him.
TEST(LocksLeftBehind, AReaderHoldingALeftoverStopsNoRun) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  struct Run {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wrapper;
    std::map<std::string, std::string> after;
  };
  for (bool thisBuild : {true, false}) {
    Home her;
    const std::string lock = her.home + "/acadmnu.$gv.gvlock";
    const Run runs[] = {{"her run", {"acad.mnu", "c:/cad"}, AsUser(kAlice, kAlice), Replaced()},
                        {"root's --remove",
                         {"--remove", "acad.mnu"},
                         {},
                         {{"acad.mnu", kMenu}, {"acad.GV$", kMenu}}}};
    for (const Run& r : runs) {
      const std::string name =
          std::string(thisBuild ? "this build's, " : "the build before's, ") + r.name;
      // As a killed run of each build leaves it (this build's: see
      // AKilledRootRunsLockFilesStopNoRunOfTheUser).
      Shell(her.home, std::string(thisBuild ? "printf 'gvmenu-lock 1\\nrun 0123456789abcdef"
                                              "0123456789abcdef\\nend\\n' >acadmnu.\\$gv.gvlock"
                                              " && chmod 600 acadmnu.\\$gv.gvlock"
                                            : "touch acadmnu.\\$gv.gvlock && chmod 644 "
                                              "acadmnu.\\$gv.gvlock") +
                          " && chown 1002:1002 acadmnu.\\$gv.gvlock");
      ReaderHolds bob(lock);
      EXPECT_EQ(bob.holds, !thisBuild) << name;
      ToolRun run = RunTool(her.home, r.args, r.wrapper);
      EXPECT_EQ(run.status, 0) << name << run.output;
      EXPECT_FALSE(Has(run.said(), "Waiting")) << name << run.output;
      EXPECT_EQ(her.Files(), r.after) << name;
    }
  }
}

// Her runs, started together, all find the killed run's file: one of them
// replaces it and holds the lock, and the others wait for that one. Had two
// held it at once, both would have found the menu without its block.
TEST(LocksLeftBehind, RunsThatFindItTogetherStillWaitForEachOther) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  constexpr int kRuns = 4;
  struct Layout {
    const char* name;
    bool ownDirectories;  // each run in a directory of its own, else all in her home
    bool before;          // root's 0600 file as the build before left it, which she replaces
  };
  for (const Layout& layout :
       {Layout{"all in her home", false, false},
        Layout{"each in a directory of its own", true, false},
        Layout{"all in her home, root's file of the build before", false, true}}) {
    for (int round = 0; round < 5; ++round) {
      Home her;
      std::vector<Launch> runs;
      for (int i = 0; i < kRuns; ++i) {
        std::string dir = her.home;
        if (layout.ownDirectories) {
          dir += "/w" + std::to_string(i);
          MakeDirectory(dir);
          Shell(her.home, "chown 1002:1002 w" + std::to_string(i));
        }
        std::vector<std::string> argv = AsUser(kAlice, kAlice);
        argv.insert(argv.end(),
                    {GVMENU_BINARY, layout.ownDirectories ? "../acad.mnu" : "acad.mnu", "c:/cad"});
        runs.push_back(Launch{dir, argv});
      }
      if (layout.before) {
        Shell(her.home, "touch acadmnu.\\$gv.gvlock && chmod 600 acadmnu.\\$gv.gvlock");
      } else if (layout.ownDirectories) {
        KillARootRunThatHoldsLocks(her.top.path(), "home/acad.mnu");
      } else {
        KillARootRunThatHoldsLocks(her.home, "acad.mnu");
      }
      int modified = 0;
      for (const ToolRun& run : test::RunCommandsTogether(runs)) {
        EXPECT_EQ(run.status, 0) << layout.name << run.output;
        modified += Has(run.said(), "was modified successfully") ? 1 : 0;
      }
      EXPECT_EQ(modified, 1) << layout.name << ", round " << round;
      EXPECT_EQ(her.Files(), Replaced()) << layout.name << ", round " << round;
    }
  }
}

// What a traced run did to each lock file it made, call by call.
struct Made {
  std::string own;  // its own name, where it had one
  bool owned = false, written = false, locked = false;
  bool onName = false;  // made on the lock's name itself
};

std::string FdOf(const std::string& line) {
  return line.substr(line.find('(') + 1, line.find(',') - line.find('(') - 1);
}

// How often the traced run gave a lock file its name before it had its
// owner (where `owner`), its record and its lock; `*named` counts the names
// given.
int NamedBeforeWhole(const std::string& trace, bool owner, int* named) {
  std::map<std::string, Made> made;  // by descriptor
  int early = 0;
  *named = 0;
  auto given = [&](const Made& m) {
    ++*named;
    if (!m.written || !m.locked || (owner && !m.owned)) ++early;
  };
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t answer = line.rfind(" = ");
    if (answer == std::string::npos || Has(line, "= -1")) continue;
    const std::string result = line.substr(answer + 3, line.find(' ', answer + 3) - answer - 3);
    if (line.rfind("openat(", 0) == 0) {
      if (Has(line, "O_TMPFILE")) made[result] = Made{};
      if (Has(line, ".gvmake")) {
        made[result] =
            Made{line.substr(line.find('"') + 1, line.find("\", ") - line.find('"') - 1)};
      }
      // Made on the lock's name itself: named as it is made, and then
      // locked before anything else is done to it.
      if (Has(line, ".gvlock\"") && Has(line, "O_EXCL")) {
        made[result] = Made{};
        made[result].onName = true;
        ++*named;
      }
    } else if (line.rfind("fchown(", 0) == 0 && made.count(FdOf(line)) > 0) {
      Made& m = made[FdOf(line)];
      m.owned = true;
      if (m.onName && !m.locked) ++early;
    } else if (line.rfind("pwrite64(", 0) == 0 && made.count(FdOf(line)) > 0) {
      Made& m = made[FdOf(line)];
      // On the lock's name, the record comes after the lock.
      if (m.onName && !m.locked) ++early;
      m.written = true;
    } else if (line.rfind("fcntl(", 0) == 0 && Has(line, "F_OFD_SETLK") && Has(line, "F_WRLCK") &&
               made.count(FdOf(line)) > 0) {
      made[FdOf(line)].locked = true;
    } else if (line.rfind("linkat(AT_FDCWD, \"/proc/self/fd/", 0) == 0 && Has(line, ".gvlock\"")) {
      const std::size_t at = line.find("/fd/") + 4;
      given(made[line.substr(at, line.find('"', at) - at)]);
    } else if ((line.rfind("renameat2(", 0) == 0 || line.rfind("linkat(", 0) == 0) &&
               Has(line, ".gvmake") && Has(line, ".gvlock\"")) {
      for (const auto& [fd, m] : made) {
        if (!m.own.empty() && Has(line, "\"" + m.own + "\"")) given(m);
      }
    }
  }
  return early;
}

// A lock file has its owner, its mode, this run's record and its lock
// before it gets its name, along each way of making one: unnamed, under a
// name of its own where the file system makes no unnamed file, on the name
// itself where it links and renames nothing. A run of root's in her
// directory, traced; each way is forced by the failures such a file system
// gives. Nobody but her can open what it makes, and nothing is left.
TEST(LocksLeftBehind, ALockFileIsWholeBeforeItHasItsName) {
  GV_NEEDS(test::kAsRoot, "strace");
  struct Way {
    const char* name;
    bool unnamed;  // the file system makes unnamed files
    bool links;    // it renames without replacing, and links
  };
  for (const Way& way : {Way{"unnamed", true, true}, Way{"under its own name", false, true},
                         Way{"on its name", false, false}}) {
    Home her;
    const std::string log = her.top / "trace";
    std::vector<std::string> wrapper = {"env",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        "strace",
                                        "-o",
                                        log,
                                        "-e",
                                        "trace=openat,fchown,pwrite64,fcntl,linkat,renameat2"};
    if (!way.unnamed) {
      // The n-th open is the unnamed one: a first traced run says which.
      Home probe;
      ToolRun traced = RunTool(probe.home, {"acad.mnu", "c:/cad"}, wrapper);
      ASSERT_EQ(traced.status, 0) << traced.output;
      int nth = 0;
      std::istringstream lines(test::ReadWholeFile(log));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) != 0) continue;
        ++nth;
        if (Has(line, "O_TMPFILE")) break;
      }
      wrapper.insert(wrapper.end(),
                     {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(nth)});
      if (!way.links) {
        wrapper.insert(wrapper.end(), {"-e", "inject=renameat2:error=EINVAL:when=1", "-e",
                                       "inject=linkat:error=EPERM:when=1"});
      }
    }
    ToolRun run = RunTool(her.home, {"acad.mnu", "c:/cad"}, wrapper);
    ASSERT_EQ(run.status, 0) << way.name << run.output;
    const std::string trace = test::ReadWholeFile(log);
    int named = 0;
    EXPECT_EQ(NamedBeforeWhole(trace, true, &named), 0) << way.name << "\n" << trace;
    EXPECT_EQ(named, 1) << way.name << "\n" << trace;
    EXPECT_EQ(Has(trace, "O_TMPFILE, 0600) = -1"), !way.unnamed) << way.name;
    EXPECT_EQ(Has(trace, ".gvmake"), !way.unnamed) << way.name;
    EXPECT_EQ(Has(trace, "O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600) = -1"), false) << way.name;
    EXPECT_EQ(her.Files(), Replaced()) << way.name;
    if (!way.links) {
      // Made on its name and locked, but its record cannot be written
      // whole (the second record written: the first went into the file
      // made under its own name, which got no name): the file goes with
      // the run, which says why.
      Home full;
      std::vector<std::string> failing = wrapper;
      failing.insert(failing.end(), {"-e", "inject=pwrite64:error=ENOSPC:when=2"});
      ToolRun stopped = RunTool(full.home, {"acad.mnu", "c:/cad"}, failing);
      EXPECT_EQ(stopped.status, 101) << stopped.output;
      EXPECT_EQ(full.Files(), (std::map<std::string, std::string>{{"acad.mnu", kMenu}}))
          << stopped.output;
    }
  }
}

}  // namespace
// Where the lock's name leads to the very file the run holds locked, it
// is the run's own: letting go reads no record back through it. Traced,
// a first run in her directory and one that finds a leftover lock file.
TEST(LocksLeftBehind, ANameThatLeadsToTheHeldFileIsLetGoWithoutReadingIt) {
  GV_NEEDS(test::kAsRoot, "strace");
  for (bool leftover : {false, true}) {
    Home her;
    // What a run killed while it held the lock leaves.
    if (leftover) WriteWholeFile(her.home + "/acadmnu.$gv.gvlock", "");
    const std::string log = her.top / "trace";
    ToolRun run = RunTool(her.home, {"acad.mnu", "c:/cad"},
                          {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-y", "-o", log, "-e",
                           "trace=pread64,read,unlinkat"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string trace = test::ReadWholeFile(log);
    int reads = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if ((line.rfind("pread64(", 0) == 0 || line.rfind("read(", 0) == 0) &&
          Has(line, ".gvlock>")) {
        ++reads;
      }
    }
    // A leftover is read once, before it is locked, to tell it is one of ours.
    EXPECT_EQ(reads, leftover ? 1 : 0) << trace;
    EXPECT_TRUE(Has(trace, "\"acadmnu.$gv.gvlock\", 0) = 0")) << trace;
    EXPECT_EQ(her.Files(), Replaced());
  }
}

}  // namespace gv
