// The first thing a test program does under Wine: it makes the file that
// cmake/wine-test.sh names, which tells a program that Wine ended before it
// started from one that started and failed.
#include <cstdio>
#include <cstdlib>

namespace {

struct StartedMark {
  StartedMark() {
    const char* mark = std::getenv("GVMENU_TEST_STARTED_MARK");
    if (mark == nullptr || *mark == '\0') return;
    if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
  }
};

const StartedMark kStartedMark;

}  // namespace
