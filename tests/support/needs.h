// What a test needs of the machine that the build does not bring: root,
// for steps run as other users, a small file system or an immutable file;
// commands such as strace or setpriv. Where something is missing the test
// is skipped and says what, so that a run as a user, or on a machine
// without them, tells what it left out; scripts/test.sh, where it runs as
// root with everything installed, counts every skip as a failure.
#ifndef GVMENU_TESTS_SUPPORT_NEEDS_H_
#define GVMENU_TESTS_SUPPORT_NEEDS_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace gv::test {

// Stands for root among the commands a test needs.
constexpr const char* kAsRoot = "root";

// "" where this machine has all of `needs`; else what is missing.
std::string Lacking(std::initializer_list<const char*> needs);

}  // namespace gv::test

// Skips the test, with the reason, where the machine lacks one of the
// arguments (kAsRoot or a command's name).
#define GV_NEEDS(...)                                                         \
  if (const std::string gv_lacking = ::gv::test::Lacking({__VA_ARGS__});     \
      !gv_lacking.empty())                                                    \
  GTEST_SKIP() << gv_lacking

#endif  // GVMENU_TESTS_SUPPORT_NEEDS_H_
