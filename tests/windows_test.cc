// What only Windows has: another program holding the menu for a moment.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/win32_text.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::ScratchDir;
using test::ToolRun;

const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline"});

// Opens `path` so that nobody else may open it, as an indexer might.
HANDLE Hold(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Windows, MenuHeldForAMomentIsWaitedFor) {
  ScratchDir dir;
  test::WriteWholeFile(dir / "acad.mnu", kMenu);
  HANDLE held = Hold(dir / "acad.mnu");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(300);
    CloseHandle(held);
  });
  ToolRun run = test::RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  release.join();
  EXPECT_EQ(run.status, 0) << run.output;
  bool written = false;
  EXPECT_EQ(test::ReadWholeFile(dir / "acad.mnu"), test::ReferencePass(kMenu, "C:/CAD", &written));
}

TEST(Windows, MenuHeldForGoodIsReportedAsBusy) {
  ScratchDir dir;
  test::WriteWholeFile(dir / "acad.mnu", kMenu);
  HANDLE held = Hold(dir / "acad.mnu");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ToolRun run = test::RunTool(dir.path(), {"acad.mnu", "c:/cad"});
  CloseHandle(held);
  EXPECT_EQ(run.status, 154) << run.output;
  EXPECT_NE(run.output.find("==> Cannot open acad.mnu for update: file is in use by another "
                            "program.\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "acad.mnu"), kMenu);
}

}  // namespace
}  // namespace gv
