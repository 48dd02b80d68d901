/*
 * Runs DirName over a table of paths and expected directories, with the drive, share and device
 * forms compiled in only for Windows.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace gv {
namespace {

TEST(DirName, KeepsRootsAndDropsTheFileName) {
  struct Case {
    const char* path;
    const char* dir;
  };
  // A separator stays only where it belongs to the root: "/acad.mnu" gives "/", but "a//b" gives
  // "a", losing both slashes. A bare file name gives ".", not an empty string.
  const Case cases[] = {
      {"acad.mnu", "."},
      {"sub/acad.mnu", "sub"},
      {"a//b", "a"},
      {"/acad.mnu", "/"},
      {"//x", "/"},
      {"/opt/acad/acad.mnu", "/opt/acad"},
#ifdef _WIN32
      {"C:acad.mnu", "C:"},
      {"C:\\acad.mnu", "C:\\"},
      {"C:\\menus\\acad.mnu", "C:\\menus"},
      {"menus\\acad.mnu", "menus"},
      {"\\\\server\\share\\acad.mnu", "\\\\server\\share\\"},
      {"\\\\server\\share\\menus\\acad.mnu", "\\\\server\\share\\menus"},
      // The \\?\ forms keep their prefix and their whole root.
      {"\\\\?\\C:\\acad.mnu", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\menus\\acad.mnu.", "\\\\?\\C:\\menus"},
      {"\\\\?\\UNC\\server\\share\\acad.mnu", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\Volume{0b1c}\\acad.mnu", "\\\\?\\Volume{0b1c}\\"},
      {"\\\\.\\C:\\menus\\acad.mnu", "\\\\.\\C:\\menus"},
#endif
  };
  // EXPECT_EQ carries on after a mismatch, so the path is printed to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(DirName(c.path), c.dir) << c.path;
}

}  // namespace
}  // namespace gv
