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
  EXPECT_NE(run.errors.find("==> Cannot open ACAD.MNU for update: file is in use by another "
                            "program.\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(test::ReadWholeFile(dir / "acad.mnu"), kMenu);
}

// `path` in the \\?\ form, which has no length limit.
std::wstring Long(const std::string& path) {
  std::wstring wide = L"\\\\?\\" + Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string ReadLong(const std::string& path) {
  HANDLE in = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes(1 << 16, '\0');
  DWORD n = 0;
  ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(in);
  bytes.resize(n);
  return bytes;
}

// Past MAX_PATH: the manifest makes gvmenu long-path aware where Windows
// allows it, and the names it makes beside the menu stay usable.
TEST(Windows, MenuUnderAPathLongerThan260Characters) {
  ScratchDir dir;
  std::string path = dir.path();
  while (path.size() < 300) {
    path += "/" + std::string(40, 'd') + std::to_string(path.size());
    ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << GetLastError();
  }
  const std::string menu = path + "/acad.mnu";
  ASSERT_GT(menu.size(), 260u);
  HANDLE out = CreateFileW(Long(menu).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(out, kMenu.data(), static_cast<DWORD>(kMenu.size()), &n, nullptr);
  CloseHandle(out);
  ToolRun run = test::RunTool(dir.path(), {menu, "c:/cad"});
  EXPECT_EQ(run.status, 0) << run.output;
  bool written = false;
  EXPECT_EQ(ReadLong(menu), test::ReferencePass(kMenu, "C:/CAD", &written));
  EXPECT_EQ(ReadLong(path + "/acad.GV$"), kMenu);
  EXPECT_EQ(ReadLong(path + "/acad.GV$.gvnew"), "(missing)");
  // What the scratch directory's clean-up cannot reach is removed here.
  EXPECT_TRUE(DeleteFileW(Long(menu).c_str()));
  EXPECT_TRUE(DeleteFileW(Long(path + "/acad.GV$").c_str()));
  while (path != dir.path()) {
    RemoveDirectoryW(Long(path).c_str());
    path = path.substr(0, path.rfind('/'));
  }
}

}  // namespace
}  // namespace gv
