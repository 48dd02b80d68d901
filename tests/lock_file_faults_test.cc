// What a run leaves of its lock files when it is killed, or a call fails,
// between making one and holding it: nothing that stops the next run, and
// no lock file at all where it could end by itself. Root's runs in a
// user's directory, killed and failed with strace at every such call in
// turn; her runs after them, as her (setpriv).
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/needs.h"
#include "support/other_user.h"
#include "support/real_run.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::AsUser;

constexpr uid_t kAlice = 1002;
const std::string kMenu = ItemMenu(3);
const char* const kLockCalls[] = {"openat", "fchown",    "fchmod", "fsetxattr", "pwrite64",
                                  "fcntl",  "renameat2", "linkat", "unlinkat",  "statx"};

// Her directory, with her menu, in one of root's that everybody may enter;
// a directory of her own to run in, so that root's run takes two locks.
struct Home {
  Home() {
    test::MakeDirectory(top / "home");
    test::MakeDirectory(top / "home/work");
    WriteWholeFile(top / "home/acad.mnu", kMenu);
    ToolRun own = RunCommand(top.path(), {"sh", "-c", "chmod 755 . && chown -R 1002:1002 home"});
    EXPECT_EQ(own.status, 0) << own.output;
  }
  // Names of lock files, and of what a run makes one under, left anywhere.
  std::vector<std::string> LockNames() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : top.Files()) {
      if (Has(name, ".gvlock") || Has(name, ".gvmake")) names.push_back(name);
    }
    return names;
  }
  ScratchDir top;
};

const std::vector<std::string> kArgs = {"../acad.mnu", "c:/cad"};

std::vector<std::string> Traced(const std::vector<std::string>& more) {
  std::vector<std::string> wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o",
                                      "/dev/null"};
  wrapper.insert(wrapper.end(), more.begin(), more.end());
  return wrapper;
}

// How many of each call in kLockCalls a run of root's makes before it
// creates its work file: the calls that make, name and take its locks.
std::map<std::string, int> CallsBeforeTheWorkFile() {
  Home probe;
  const std::string log = probe.top / "trace";
  std::string calls;
  for (const char* call : kLockCalls) calls += std::string(calls.empty() ? "" : ",") + call;
  ToolRun run =
      RunTool(probe.top / "home/work", kArgs,
              {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", log, "-e", "trace=" + calls});
  EXPECT_EQ(run.status, 0) << run.output;
  std::map<std::string, int> counts;
  std::istringstream lines(test::ReadWholeFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (Has(line, "\"acadmnu.$gv\"") && Has(line, "O_CREAT")) break;
    const std::string call = line.substr(0, line.find('('));
    ++counts[call];
  }
  EXPECT_GT(counts["fcntl"], 0);
  return counts;
}

// Root's run killed at each of those calls in turn: her next run neither
// waits nor fails, and leaves no lock file.
TEST(LockFileFaults, ARootRunKilledOnItsWayToTheLockStopsNoRunOfHers) {
  GV_NEEDS(test::kAsRoot, "setpriv", "strace");
  int kills = 0;
  for (const auto& [call, count] : CallsBeforeTheWorkFile()) {
    for (int nth = 1; nth <= count; ++nth) {
      const std::string where = call + " #" + std::to_string(nth);
      Home her;
      ToolRun root =
          RunTool(her.top / "home/work", kArgs,
                  Traced({"-e", "trace=" + call, "-e",
                          "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth)}));
      ASSERT_EQ(root.status, 128 + SIGKILL) << where << root.output;
      ++kills;
      ToolRun run = RunTool(her.top / "home/work", kArgs, AsUser(kAlice, kAlice));
      EXPECT_EQ(run.status, 0) << where << run.output;
      EXPECT_FALSE(Has(run.said(), "Waiting")) << where << run.output;
      EXPECT_EQ(test::ReadWholeFile(her.top / "home/acad.mnu"), PassForCad(kMenu)) << where;
      EXPECT_EQ(her.LockNames(), std::vector<std::string>{}) << where;
    }
  }
  EXPECT_GT(kills, 10);
}

// A lock call that fails (no lock manager on the share: ENOLCK; a device
// error: EIO; the look at the new file, its record, its name) ends the run
// with the cause, the menu as it was, and no lock file of the run's.
TEST(LockFileFaults, AFailedLockCallEndsTheRunWithItsCauseAndLeavesNoLockFile) {
  GV_NEEDS(test::kAsRoot, "strace");
  struct Fault {
    const char* call;
    const char* error;
    const char* cause;
  };
  const Fault faults[] = {
      {"fcntl", "ENOLCK", "No locks available"}, {"fcntl", "EIO", "input/output error"},
      {"statx", "EIO", "input/output error"},    {"pwrite64", "EIO", "input/output error"},
      {"fchown", "EIO", "input/output error"},   {"linkat", "EIO", "input/output error"}};
  const std::map<std::string, int> counts = CallsBeforeTheWorkFile();
  int failed = 0;
  for (const Fault& f : faults) {
    const int count = counts.count(f.call) > 0 ? counts.at(f.call) : 0;
    for (int nth = 1; nth <= count; ++nth) {
      const std::string where = std::string(f.call) + " #" + std::to_string(nth) + " " + f.error;
      Home her;
      ToolRun run = RunTool(her.top / "home/work", kArgs,
                            Traced({"-e", std::string("trace=") + f.call, "-e",
                                    std::string("inject=") + f.call + ":error=" + f.error +
                                        ":when=" + std::to_string(nth)}));
      EXPECT_EQ(her.LockNames(), std::vector<std::string>{}) << where << run.output;
      if (run.status == 0) continue;  // a call whose failure the run gets over
      ++failed;
      EXPECT_TRUE(Has(run.said(), std::string(": ") + f.cause + ".\n")) << where << run.output;
      EXPECT_EQ(test::ReadWholeFile(her.top / "home/acad.mnu"), kMenu) << where;
    }
  }
  EXPECT_GT(failed, 6);
}

}  // namespace
}  // namespace gv
