// Lock files that only their record can tell gone: their maker's lock does
// not reach this run (a file-server client that keeps locks on its own
// machine). They are held until judged stale, on the maker's own machine
// once its process is gone, elsewhere once their heartbeat has stood still
// for the bound; then taken over by a rename and a check. The bound is the
// platform's seam, a second and a half here. The other writer of a
// heartbeat is a real process; runs meet it on files, never on time.
#include "platform/lock_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/lock_record.h"
#include "platform/posix_directory.h"
#include "platform/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/real_run.h"

namespace gv {
namespace {

using namespace std::chrono_literals;

const std::string kMenu = ItemMenu(3);
const std::string kLock = "acadmnu.$gv.gvlock";

LockTimes ShortTimes() {
  LockTimes times;
  times.period = 100ms;
  times.bound = 1500ms;
  return times;
}

struct Outcome {
  int status;
  std::string output;
};

// A run on acad.mnu in `dir`, in this process, that waits for others 200
// ms where their lock reaches it, and judges lock files by `times`.
Outcome RunIn(const ScratchDir& dir, const LockTimes& times) {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.path().c_str()) != 0) {
    ADD_FAILURE() << "cannot go to " << dir.path();
    return {-1, ""};
  }
  PosixFileSystem fs{200ms, times};
  test::FakeConsole console;
  int status = RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console);
  if (::chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  return {status, console.said};
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Field 22 of the process's stat line: when it started.
std::string StartOf(pid_t pid) {
  const std::string line = FirstLine("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream words(line.substr(line.rfind(')') + 1));
  std::string word;
  for (int field = 3; field <= 22 && words >> word; ++field) {
  }
  return word;
}

// A record of a run on another workstation, whose lock does not reach.
LockRecord Elsewhere() {
  LockRecord r;
  r.run = "0123456789abcdef0123456789abcdef";
  r.host = "wsB";
  r.boot = "another-boot";
  r.pid = "4321";
  r.start = "77";
  r.reaches = "no";
  return r;
}

// A record of the process `pid` on this machine, as its run would write it.
LockRecord OfThisMachine(pid_t pid) {
  LockRecord r = Elsewhere();
  struct utsname host = {};
  EXPECT_EQ(::uname(&host), 0);
  r.host = host.nodename;
  r.boot = FirstLine("/proc/sys/kernel/random/boot_id");
  char ns[64] = {};
  EXPECT_GT(::readlink("/proc/self/ns/pid", ns, sizeof ns - 1), 0);
  r.pidns = ns;
  r.pid = std::to_string(pid);
  r.start = StartOf(pid);
  return r;
}

std::map<std::string, std::string> Replaced() {
  return {{"acad.mnu", PassForCad(kMenu)}, {"acad.GV$", kMenu}};
}

// A lock file that another workstation's run left (a record whose heartbeat
// stands still, or one made on the lock's name, without permission bits
// until whole, and cut short there) is waited for, for the bound, though
// the run's usual wait is shorter; then it is taken over, and the run ends
// as if it had been free.
TEST(LockClaim, AStillLockFileOfAnotherWorkstationIsWaitedForThenTakenOver) {
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
  } cases[] = {
      {"a whole record", FormatLockRecord(Elsewhere()), 0644},
      {"a record cut short", FormatLockRecord(Elsewhere()).substr(0, 40), 0},
      {"an empty file", "", 0},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    WriteWholeFile(dir / kLock, c.content);
    ASSERT_EQ(::chmod((dir / kLock).c_str(), c.mode), 0);
    Outcome run = RunIn(dir, ShortTimes());
    EXPECT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_TRUE(Has(run.output, "==> Waiting for acadmnu.$gv, which another run is using.\n"))
        << c.name << run.output;
    EXPECT_TRUE(Has(run.output, "was modified successfully")) << c.name << run.output;
    EXPECT_EQ(dir.Files(), Replaced()) << c.name;
  }
}

// A real process that rewrites a heartbeat in the lock file at `path`
// until `stop` is there; it says it has begun by making `started`.
pid_t StartHeartbeat(const std::string& path, const std::string& started, const std::string& stop) {
  const std::string text = FormatLockRecord(Elsewhere());
  WriteWholeFile(path, text);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const std::size_t at = LockBeatOffset(text);
  for (std::uint64_t beat = 1; fd >= 0; ++beat) {
    const std::string digits = FormatBeat(beat);
    if (::pwrite(fd, digits.data(), digits.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(digits.size())) {
      break;
    }
    if (beat == 1) ::close(::open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (::access(stop.c_str(), F_OK) == 0) ::_exit(0);
    ::usleep(20000);
  }
  ::_exit(1);
}

void WaitForFile(const std::string& path) {
  for (int n = 0; n < 100000 && ::access(path.c_str(), F_OK) != 0; ++n) ::usleep(1000);
  ASSERT_EQ(::access(path.c_str(), F_OK), 0) << path;
}

// A heartbeat that goes on is never taken over: the run gives up, naming
// the holder as its record names it, and the lock file is the holder's.
TEST(LockClaim, AHeartbeatThatGoesOnIsNeverTakenOver) {
  ScratchDir dir;
  ScratchDir marks;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  const pid_t holder = StartHeartbeat(dir / kLock, marks / "started", marks / "stop");
  WaitForFile(marks / "started");
  Outcome run = RunIn(dir, ShortTimes());
  WriteWholeFile(marks / "stop", "");
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.status, 154) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "==> Gave up waiting for acadmnu.$gv: file is busy.\n"
                  "==> Its lock file " +
                      kLock + " was last taken by process 4321 on wsB.\n"))
      << run.output;
  std::map<std::string, std::string> files = dir.Files();
  LockRecord left;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["acad.mnu"], kMenu);
  ASSERT_EQ(ParseLockRecord(files[kLock], &left), RecordKind::kWhole);
  EXPECT_EQ(left.run, Elsewhere().run);
}

// On the maker's own machine its process tells: a lock file whose process
// is gone is taken over at once; one whose process runs is held, and the
// run gives up after its usual wait, naming it.
TEST(LockClaim, OnItsOwnMachineALockFileGoesWithItsProcess) {
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    ::close(gate[1]);
    char c;
    ::_exit(::read(gate[0], &c, 1) == 0 ? 0 : 1);
  }
  ::close(gate[0]);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  // A zombie still shows when it started; reaped, it is gone.
  siginfo_t info = {};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(dead), &info, WEXITED | WNOWAIT), 0);
  const LockRecord deadRecord = OfThisMachine(dead);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const struct {
    const char* name;
    LockRecord record;
    int status;
  } cases[] = {
      {"its process is gone", deadRecord, 0},
      {"its process runs", OfThisMachine(live), 154},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.record.start.empty()) << c.name;
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    WriteWholeFile(dir / kLock, FormatLockRecord(c.record));
    Outcome run = RunIn(dir, ShortTimes());
    EXPECT_EQ(run.status, c.status) << c.name << run.output;
    if (c.status == 0) {
      EXPECT_FALSE(Has(run.output, "Waiting")) << c.name << run.output;
      EXPECT_EQ(dir.Files(), Replaced()) << c.name;
    } else {
      EXPECT_TRUE(Has(run.output, " was last taken by process " + c.record.pid + " on " +
                                      c.record.host + ".\n"))
          << c.name << run.output;
      EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{
                                 {"acad.mnu", kMenu}, {kLock, FormatLockRecord(c.record)}}))
          << c.name;
    }
  }
  ::close(gate[1]);
  ASSERT_EQ(::waitpid(live, nullptr, 0), live);
}

// A holder that refreshes its lock file between the judgment and the
// takeover's rename has it back: the moved file holds other content, so it
// is put back, replacing nothing, and held; watched afresh, it cannot be
// judged stale again within the wait.
TEST(LockClaim, ALockFileRefreshedDuringTheTakeoverIsPutBack) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  std::string text = FormatLockRecord(Elsewhere());
  WriteWholeFile(dir / kLock, text);
  std::string refreshed = text;
  refreshed.replace(LockBeatOffset(text), kLockBeatDigits, FormatBeat(2));
  LockTimes times = ShortTimes();
  int takeovers = 0;
  times.beforeTakeover = [&] {
    if (takeovers++ == 0) WriteWholeFile(dir / kLock, refreshed);
  };
  Outcome run = RunIn(dir, times);
  EXPECT_EQ(takeovers, 1);
  EXPECT_EQ(run.status, 154) << run.output;
  EXPECT_TRUE(Has(run.output, "==> Gave up waiting for acadmnu.$gv: file is busy.\n"))
      << run.output;
  EXPECT_EQ(dir.Files(),
            (std::map<std::string, std::string>{{"acad.mnu", kMenu}, {kLock, refreshed}}));
}

std::unique_ptr<Lock> TakeLock(const ScratchDir& dir, const LockTimes& times) {
  std::unique_ptr<Directory> held;
  EXPECT_FALSE(OpenPosixDirectory(dir.path(), &held, times).Failed());
  std::unique_ptr<Lock> lock;
  if (held) {
    EXPECT_FALSE(held->TryLock(kLock, &lock).Failed());
  }
  return lock;
}

// The holder's heartbeat changes its lock file, in place, while it holds it.
TEST(LockClaim, TheHolderKeepsItsHeartbeatGoing) {
  ScratchDir dir;
  LockTimes times;
  times.period = 20ms;
  std::unique_ptr<Lock> lock = TakeLock(dir, times);
  ASSERT_TRUE(lock);
  const std::string first = ReadWholeFile(dir / kLock);
  std::string now = first;
  for (int n = 0; n < 10000 && now == first; ++n) {
    std::this_thread::sleep_for(1ms);
    now = ReadWholeFile(dir / kLock);
  }
  EXPECT_NE(now, first);
  EXPECT_EQ(now.size(), first.size());
  LockRecord a;
  LockRecord b;
  ASSERT_EQ(ParseLockRecord(first, &a), RecordKind::kWhole);
  ASSERT_EQ(ParseLockRecord(now, &b), RecordKind::kWhole);
  EXPECT_EQ(a.run, b.run);
  EXPECT_GT(b.beat, a.beat);
  EXPECT_EQ(a.reaches, "yes");  // a local file system
  lock.reset();
  EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{}));
}

// A run knows when it no longer holds its lock: once the lock's name
// carries another run's id, or once its refreshes have stalled for half
// the bound (here the period is far longer than the bound).
TEST(LockClaim, StillHeldFailsOnceTheLockMayBeAnotherRuns) {
  {
    ScratchDir dir;
    std::unique_ptr<Lock> lock = TakeLock(dir, LockTimes{});
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->StillHeld().Failed());
    WriteWholeFile(dir / "other", FormatLockRecord(Elsewhere()));
    ASSERT_EQ(::rename((dir / "other").c_str(), (dir / kLock).c_str()), 0);
    SysError e = lock->StillHeld();
    EXPECT_EQ(e.code, kErrBusy);
    EXPECT_EQ(e.cause, "another run took the lock over after this run stalled");
    lock.reset();
    EXPECT_EQ(dir.Files()[kLock], FormatLockRecord(Elsewhere()));
  }
  {
    ScratchDir dir;
    LockTimes times;
    times.period = std::chrono::hours(1);
    times.bound = 200ms;
    std::unique_ptr<Lock> lock = TakeLock(dir, times);
    ASSERT_TRUE(lock);
    std::this_thread::sleep_for(times.bound);
    EXPECT_EQ(lock->StillHeld().code, kErrBusy);
  }
}

}  // namespace
}  // namespace gv
