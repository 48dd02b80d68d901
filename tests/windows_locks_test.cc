// The lock files of Windows as another program on this machine meets them:
// held without sharing, left behind empty, or somebody's own file that
// happens to have the name.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "platform/lock_claim.h"
#include "platform/lock_record.h"
#include "platform/win32_directory.h"
#include "platform/win32_file_system.h"
#include "platform/win32_text.h"
#include "support/fake_file_system.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::ReadWholeFile;
using test::RunTool;
using test::ScratchDir;
using test::ToolRun;
using test::WriteWholeFile;

const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline"});

std::string Pass(const std::string& menu) {
  bool written = false;
  return test::ReferencePass(menu, "C:/CAD", &written);
}

// The tool started in `dir` with its output going to the file `output`,
// which the test can watch while the run goes on.
class StartedTool {
 public:
  StartedTool(const std::string& dir, const std::string& args, const std::string& output) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    out_ = CreateFileW(Widen(output).c_str(), GENERIC_WRITE, kShareAll, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_;
    startup.hStdError = out_;
    std::wstring line = L"\"" + Widen(test::HostPath(GVMENU_BINARY)) + L"\" " + Widen(args);
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              Widen(dir).c_str(), &startup, &process_) != 0;
  }
  ~StartedTool() {
    (void)Wait();
    CloseHandle(out_);
  }
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  bool started() const { return started_; }
  int Wait() {
    if (!started_) return -1;
    if (!waited_) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      status_ = static_cast<int>(code);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      waited_ = true;
    }
    return status_;
  }

 private:
  static constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE out_;
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
  bool waited_ = false;
  int status_ = -1;
};

// Waits until `path` holds `text`, for at most a minute.
bool AwaitText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (ReadWholeFile(path).find(text) != std::string::npos) return true;
    Sleep(10);
  }
  return false;
}

// A lock file this run holds: any other program may read which run holds
// it, and nobody may open it for writing, which every run asks for, an
// earlier version's (which shares nothing) included: they wait for it.
TEST(WindowsLocks, AHeldLockFileSaysWhoseItIsAndIsOpenedForWritingByNobody) {
  ScratchDir dir;
  std::unique_ptr<Directory> held;
  ASSERT_FALSE(OpenWin32Directory(dir.path(), &held).Failed());
  std::unique_ptr<Lock> lock;
  ASSERT_FALSE(held->TryLock("acadmnu.$gv.gvlock", &lock).Failed());
  const std::wstring path = Widen(dir / "acadmnu.$gv.gvlock");
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE reader =
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  std::string text(4096, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(reader, text.data(), static_cast<DWORD>(text.size()), &got, nullptr));
  CloseHandle(reader);
  text.resize(got);
  LockRecord record;
  EXPECT_EQ(ParseLockRecord(text, &record), RecordKind::kWhole) << text;
  EXPECT_EQ(record.pid, std::to_string(GetCurrentProcessId())) << text;
  EXPECT_EQ(record.run.size(), 32U) << text;
  for (DWORD share : {DWORD{0}, kShareAll}) {
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share,
                                nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << share;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << share;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
  std::unique_ptr<Directory> again;
  ASSERT_FALSE(OpenWin32Directory(dir.path(), &again).Failed());
  std::unique_ptr<Lock> second;
  EXPECT_EQ(again->TryLock("acadmnu.$gv.gvlock", &second).code, kErrBusy);
  lock.reset();
  EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{}));
}

// The lock file is what another run on this machine holds: opened without
// sharing, as every run opens it. The run waits, says so once, and goes on
// as soon as it is free; the file, empty and no run's any more, is taken
// and goes with the run.
TEST(WindowsLocks, ALockFileHeldOnThisMachineIsWaitedFor) {
  struct Case {
    const char* menuDir;  // "" where the run starts there
    const char* menu;     // as the run is given it
    const char* waited;   // how the line that it waits ends
  };
  const Case cases[] = {
      {"", "acad.mnu", "==> Waiting for acadmnu.$gv, which another run is using."},
      {"menus/", "menus/acad.mnu", "ACAD.MNU, which another run is using."}};
  for (const Case& c : cases) {
    ScratchDir dir;
    ScratchDir logs;
    test::MakeDirectory(dir / c.menuDir);
    WriteWholeFile(dir / c.menuDir + "acad.mnu", kMenu);
    HANDLE held = CreateFileW(Widen(dir / c.menuDir + "acadmnu.$gv.gvlock").c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    StartedTool run(dir.path(), std::string(c.menu) + " c:/cad", logs / "out");
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(AwaitText(logs / "out", c.waited)) << ReadWholeFile(logs / "out");
    CloseHandle(held);
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(logs / "out");
    const std::string at = c.menuDir;
    EXPECT_EQ(dir.Files(), (std::map<std::string, std::string>{{at + "acad.mnu", Pass(kMenu)},
                                                               {at + "acad.GV$", kMenu}}))
        << c.menu;
  }
}

// A file of that name that holds another text is nobody's lock file, and a
// directory of that name is none either: the run stops with nothing changed,
// and what was there stays.
TEST(WindowsLocks, WhatIsNoLockFileStopsTheRunAndStays) {
  struct Case {
    const char* lockFile;
    bool directory;
    const char* says;   // the line that names the file
    const char* cause;  // and ends with
  };
  // The lock of the menu's directory, beside the current one; the work
  // file's is the work file's to make: a fatal error, which names the file
  // that is no lock file.
  const Case cases[] = {
      {"menus/acadmnu.$gv.gvlock", false, "==> Cannot take the lock file ",
       ": not a lock file of gvmenu's.\r\n"},
      {"acadmnu.$gv.gvlock", false, "==> Cannot create the work file acadmnu.$gv in ",
       ": acadmnu.$gv.gvlock is not a lock file of gvmenu's.\r\n"},
      {"menus/acadmnu.$gv.gvlock", true, "==> Cannot take the lock file ", ".\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::map<std::string, std::string> before =
        test::PutMenuAndNoLockFile(dir, kMenu, c.lockFile, c.directory);
    ToolRun run = RunTool(dir.path(), {"menus/acad.mnu", "c:/cad"});
    EXPECT_EQ(run.status, 5) << c.lockFile << run.output;
    std::size_t at = run.errors.find(c.says);
    ASSERT_NE(at, std::string::npos) << run.errors;
    std::string line = run.errors.substr(at, run.errors.find('\n', at) + 1 - at);
    EXPECT_EQ(line.substr(line.size() - std::string(c.cause).size()), c.cause) << line;
    EXPECT_EQ(dir.Files(), before) << c.lockFile;
  }
}

}  // namespace
}  // namespace gv

namespace gv {
namespace {

// A lock file that another machine's run left, whose heartbeat stands
// still: under Wine, whose file system below cannot be known, this run's
// own lock reaches nobody, so even a record that says its maker's lock
// reached is judged by its heartbeat. It is waited for, for the bound
// (here a second and a half, though the usual wait is shorter), then taken
// over; the run ends as if it had been free.
TEST(WindowsLocks, AStillLockFileOfAnotherMachineIsWaitedForThenTakenOver) {
  for (const char* reaches : {"no", "yes"}) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    LockRecord r;
    r.run = "0123456789abcdef0123456789abcdef";
    r.host = "WSB";
    r.boot = "another-machine 1";
    r.pid = "4321";
    r.start = "77";
    r.reaches = reaches;
    WriteWholeFile(dir / "acadmnu.$gv.gvlock", FormatLockRecord(r));
    LockTimes times;
    times.period = std::chrono::milliseconds(100);
    times.bound = std::chrono::milliseconds(1500);
    const std::wstring here = Widen(dir.path());
    wchar_t before[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0U);
    ASSERT_TRUE(SetCurrentDirectoryW(here.c_str()));
    Win32FileSystem fs{std::chrono::milliseconds(200), times};
    test::FakeConsole console;
    const int status = RunMenuModifier({"acad.mnu", "c:/cad"}, fs, console);
    ASSERT_TRUE(SetCurrentDirectoryW(before));
    EXPECT_EQ(status, 0) << reaches << console.said;
    EXPECT_NE(console.said.find("==> Waiting for acadmnu.$gv, which another run is using."),
              std::string::npos)
        << reaches << console.said;
    EXPECT_EQ(dir.Files(),
              (std::map<std::string, std::string>{{"acad.mnu", Pass(kMenu)}, {"acad.GV$", kMenu}}))
        << reaches;
  }
}

// A run knows when it no longer holds its lock: once the lock's name
// carries another run's id.
TEST(WindowsLocks, StillHeldFailsOnceTheNameCarriesAnotherId) {
  ScratchDir dir;
  std::unique_ptr<Directory> held;
  ASSERT_FALSE(OpenWin32Directory(dir.path(), &held).Failed());
  std::unique_ptr<Lock> lock;
  ASSERT_FALSE(held->TryLock("acadmnu.$gv.gvlock", &lock).Failed());
  EXPECT_FALSE(lock->StillHeld().Failed());
  // As a run that took it over leaves it: moved away, a new one in its place.
  const std::wstring name = Widen(dir / "acadmnu.$gv.gvlock");
  ASSERT_TRUE(MoveFileExW(name.c_str(), Widen(dir / "moved").c_str(), 0)) << GetLastError();
  LockRecord other;
  other.run = "0123456789abcdef0123456789abcdef";
  other.pid = "4321";
  WriteWholeFile(dir / "acadmnu.$gv.gvlock", FormatLockRecord(other));
  SysError e = lock->StillHeld();
  EXPECT_EQ(e.code, kErrBusy);
  EXPECT_EQ(e.cause, "another run took the lock over after this run stalled");
  lock.reset();
  EXPECT_EQ(dir.Files()["acadmnu.$gv.gvlock"], FormatLockRecord(other));
}

}  // namespace
}  // namespace gv
