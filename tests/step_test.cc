// Finish, the one place that says how a run ends: each voice reaches the
// user as it must, and a Ctrl-C ends the run with 255 where, and only
// where, the user could still be told.
#include "driver/step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_file_system.h"

namespace gv {
namespace {

using test::FakeConsole;

const std::vector<std::string> kTwoLines = {"first", "second"};

TEST(Finish, EachVoiceGoesWhereItBelongsWithItsStatus) {
  struct Case {
    const char* name;
    Voice voice;
    bool forScripts;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"a report", Voice::kReport, false, "first\r\nsecond\r\n", ""},
      // A check's report goes to standard error, its answer to standard
      // output with the system's line end.
      {"a check's report", Voice::kReport, true, "", "first\nsecond\n"},
      {"a check's answer", Voice::kAnswer, true, "first\nsecond\n", ""},
      {"the help", Voice::kText, false, "first\nsecond\n", ""},
      {"the fatal I/O error", Voice::kFatal, false, "first\r\nsecond\r\n", ""},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    if (c.forScripts) console.ForScripts();
    EXPECT_EQ(Finish(console, Stop{42, kTwoLines, c.voice}), 42) << c.name;
    EXPECT_EQ(console.output, c.output) << c.name;
    EXPECT_EQ(console.errors, c.errors) << c.name;
  }
}

// A Ctrl-C noted before the stop is said: a report says "^C" after its
// first line and no more, and the run ends with 255; so does a check that
// has given its answer. The help and the fatal I/O error's two lines, which
// scripts read, are given whole and keep their status.
TEST(Finish, ACtrlCEndsAReportOrAnAnswerWith255AndNothingElse) {
  struct Case {
    const char* name;
    Voice voice;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"a report", Voice::kReport, kExitInterrupted, "first\r\n^C\r\n"},
      {"a check's answer", Voice::kAnswer, kExitInterrupted, "first\nsecond\n^C\r\n"},
      {"the help", Voice::kText, 42, "first\nsecond\n"},
      {"the fatal I/O error", Voice::kFatal, 42, "first\r\nsecond\r\n"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.breakPending = true;
    EXPECT_EQ(Finish(console, Stop{42, kTwoLines, c.voice}), c.status) << c.name;
    EXPECT_EQ(console.output, c.output) << c.name;
  }
}

TEST(Tell, SaysEveryLineUntilACtrlC) {
  FakeConsole console;
  EXPECT_TRUE(Tell(console, kTwoLines));
  EXPECT_EQ(console.output, "first\r\nsecond\r\n");
  FakeConsole interrupted;
  interrupted.pressBreakAfterLine = 1;
  EXPECT_FALSE(Tell(interrupted, kTwoLines));
  EXPECT_EQ(interrupted.output, "first\r\nsecond\r\n^C\r\n");
}

}  // namespace
}  // namespace gv
