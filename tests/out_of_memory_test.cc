// Runs with too little memory, forced by a limit on the tool's address
// space (prlimit --as): wherever the memory runs out, a run ends 158 with a
// line that says so and leaves nothing of its own behind; and a menu of any
// size, or one long line, needs no more memory than a small one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/needs.h"
#include "support/real_run.h"
#include "support/scratch.h"

namespace gv {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::vector<std::string> Limited(std::size_t bytes) {
  return {"prlimit", "--as=" + std::to_string(bytes)};
}

// The least address space, to 64 KiB, in which the tool starts and says
// its version: the loader and the C++ runtime take their part first.
std::size_t LeastToStart(const std::string& dir) {
  std::size_t works = 256 * kMiB;
  std::size_t fails = kMiB;
  while (works - fails > std::size_t{64} * 1024) {
    std::size_t middle = (works + fails) / 2 / 4096 * 4096;
    (RunTool(dir, {"--version"}, Limited(middle)).status == 0 ? works : fails) = middle;
  }
  return works;
}

// Below the least that starts the tool, and just above it, the runtime
// itself runs short (it cannot even make the exception that says so): the
// run still ends 158 with its line, or never starts (the loader's 127),
// and never crashes.
TEST(OutOfMemory, TooLittleToStartIsOutOfMemoryNotACrash) {
  GV_NEEDS("prlimit");
  ScratchDir dir;
  const std::size_t least = LeastToStart(dir.path());
  for (std::size_t limit = least - 512 * std::size_t{1024};
       limit <= least + 256 * std::size_t{1024}; limit += std::size_t{16} * 1024) {
    const std::string where = "limit " + std::to_string(limit);
    WriteWholeFile(dir / "acad.mnu", "x\n");
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"}, Limited(limit));
    EXPECT_TRUE(run.status == 0 || run.status == 127 || run.status == 158)
        << where << ": " << run.status << "\n"
        << run.output;
    EXPECT_FALSE(Has(run.said(), "terminate called")) << where << "\n" << run.output;
    if (run.status == 158) {
      EXPECT_TRUE(Has(run.said(), "==> Out of memory")) << where;
    }
    (void)::unlink((dir / "acad.GV$").c_str());
  }
}

// Each limit from the least that starts the tool up to 3 MiB more: the
// memory runs out at every step of a run in turn, before the locks, under
// them with the work file made, and not at all. A run either works or ends
// 158, leaving the menu as it was and no lock file, work file or new name
// beside it.
TEST(OutOfMemory, ARunEndsWith158AndLeavesNothingWhereverMemoryRunsOut) {
  GV_NEEDS("prlimit", "strace");
  ScratchDir dir;
  ScratchDir traces;
  const std::string menu = ItemMenu(100000);  // 2 MiB: the buffers are as big as they get
  const std::string log = traces / "trace.log";
  const std::size_t least = LeastToStart(dir.path());
  int outOfMemory = 0;
  int withWorkFile = 0;
  int worked = 0;
  for (std::size_t limit = least; limit <= least + 3 * kMiB; limit += std::size_t{48} * 1024) {
    const std::string where = "limit " + std::to_string(limit);
    WriteWholeFile(dir / "acad.mnu", menu);
    std::vector<std::string> wrapper = {"strace", "-f", "-o", log, "-e", "trace=openat"};
    for (const std::string& word : Limited(limit)) wrapper.push_back(word);
    ToolRun run = RunTool(dir.path(), {"acad.mnu", "c:/cad"}, wrapper);
    std::map<std::string, std::string> files = dir.Files();
    if (run.status == 0) {
      ++worked;
      EXPECT_EQ(files, (std::map<std::string, std::string>{{"acad.mnu", PassForCad(menu)},
                                                           {"acad.GV$", menu}}))
          << where;
      ASSERT_EQ(::unlink((dir / "acad.GV$").c_str()), 0);
      continue;
    }
    ASSERT_EQ(run.status, 158) << where << "\n" << run.output;
    ++outOfMemory;
    EXPECT_TRUE(Has(run.said(), "==> Out of memory: acad.mnu was not modified.\n") ||
                Has(run.said(), "==> Out of memory.\n"))
        << where << "\n"
        << run.output;
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"acad.mnu", menu}})) << where;
    std::string trace = ReadWholeFile(log);
    if (Has(trace, "\"" + kWork + "\", O_RDWR|O_CREAT|O_EXCL")) ++withWorkFile;
  }
  EXPECT_GT(outOfMemory, 0);
  EXPECT_GT(withWorkFile, 0) << "no limit ran out under the locks";
  EXPECT_GT(worked, 0) << "no limit was enough";
}

// Writes `megabytes` MiB of `chunk` again and again to `path`.
void WriteRepeated(const std::string& path, const std::string& chunk, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  for (; written + chunk.size() <= megabytes * kMiB; written += chunk.size()) out << chunk;
  out << chunk.substr(0, megabytes * kMiB - written);
}

// A big menu and one long line in 64 MiB of address space, which a menu
// copied into memory, or a line kept whole, would not fit: the install, the
// run that finds its block and the removal all work, and the removal gives
// the bytes back.
TEST(OutOfMemory, BigMenusAndLongLinesFitInTheMemoryOfASmallOne) {
  GV_NEEDS("prlimit");
  struct Case {
    const char* name;
    std::string chunk;
    std::size_t megabytes;
  };
  const Case cases[] = {
      {"60 MiB of lines", ItemMenu(50000), 60},
      {"one line of 100 MiB, lone LF", std::string(kMiB, 'x'), 100},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string menu = dir / "acad.mnu";
    WriteRepeated(menu, c.chunk, c.megabytes);
    if (c.chunk.back() != '\n') std::ofstream(menu, std::ios::binary | std::ios::app) << '\n';
    const std::string before = ReadWholeFile(menu);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"acad.mnu", "c:/cad"}, {"acad.mnu", "c:/cad"}, {"--remove", "acad.mnu"}}) {
      ToolRun run = RunTool(dir.path(), args, Limited(64 * kMiB));
      EXPECT_EQ(run.status, 0) << c.name << ", " << args[0] << "\n" << run.output;
    }
    EXPECT_TRUE(ReadWholeFile(menu) == before) << c.name;
    // The menu and its backup, nothing else.
    EXPECT_EQ(::access((dir / "acad.GV$").c_str(), F_OK), 0) << c.name;
    EXPECT_NE(::access((dir / kWork).c_str(), F_OK), 0) << c.name;
  }
}

}  // namespace
}  // namespace gv
