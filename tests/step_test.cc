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
    int status;
    std::vector<std::string> lines;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      // A run that went well tells on standard output, but for its
      // warnings; one that failed tells all on standard error.
      {"a report of success",
       Voice::kReport,
       0,
       {"done", "==> Warning: lost", "kept"},
       "done\nkept\n",
       "==> Warning: lost\n"},
      {"a report of a failure", Voice::kReport, 42, kTwoLines, "", "first\nsecond\n"},
      {"a check's answer", Voice::kAnswer, 42, kTwoLines, "first\nsecond\n", ""},
      {"the help", Voice::kText, 42, kTwoLines, "first\nsecond\n", ""},
      {"the fatal I/O error", Voice::kFatal, 42, kTwoLines, "", "first\nsecond\n"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    EXPECT_EQ(Finish(console, Stop{c.status, c.lines, c.voice}), c.status) << c.name;
    EXPECT_EQ(console.output, c.output) << c.name;
    EXPECT_EQ(console.errors, c.errors) << c.name;
  }
}

// A line that could not be written is a failure where the status would
// say all went well or that an answer was given: the status is that of the
// write's cause, and a lost standard output is said on standard error. A
// run that failed keeps its own status.
TEST(Finish, ALineThatCannotBeWrittenIsAFailure) {
  struct Case {
    const char* name;
    Stop stop;
    Stream failing;
    int status;
    std::string errors;
  };
  const std::string lost = "==> Cannot write to standard output: disk full.\n";
  const Case cases[] = {
      {"a report of success", Stop{0, kTwoLines}, Stream::kOutput, 101, lost},
      {"its warning", Stop{0, {"done", "==> Warning: lost"}}, Stream::kErrors, 101, ""},
      {"a check's answer", Stop{10, kTwoLines, Voice::kAnswer}, Stream::kOutput, 101, lost},
      {"the help", Stop{0, kTwoLines, Voice::kText}, Stream::kOutput, 101, lost},
      {"a failure", Stop{5, kTwoLines}, Stream::kErrors, 5, ""},
      {"the fatal I/O error", Stop{150, kTwoLines, Voice::kFatal}, Stream::kErrors, 150, ""},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.failWith = test::DiskFull();
    console.failing = c.failing;
    EXPECT_EQ(Finish(console, c.stop), c.status) << c.name;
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
      {"a report", Voice::kReport, kExitInterrupted, "first\n^C\n"},
      {"a check's answer", Voice::kAnswer, kExitInterrupted, "first\nsecond\n^C\n"},
      {"the help", Voice::kText, 42, "first\nsecond\n"},
      {"the fatal I/O error", Voice::kFatal, 42, "first\nsecond\n"},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.breakPending = true;
    EXPECT_EQ(Finish(console, Stop{42, kTwoLines, c.voice}), c.status) << c.name;
    EXPECT_EQ(console.output + console.errors, c.output) << c.name;
  }
}

TEST(Tell, SaysEveryLineUntilACtrlC) {
  FakeConsole console;
  EXPECT_TRUE(Tell(console, kTwoLines));
  EXPECT_EQ(console.errors, "first\nsecond\n");
  FakeConsole interrupted;
  interrupted.pressBreakAfterLine = 1;
  EXPECT_FALSE(Tell(interrupted, kTwoLines, Stream::kOutput));
  EXPECT_EQ(interrupted.output, "first\nsecond\n");
  EXPECT_EQ(interrupted.errors, "^C\n");
}

}  // namespace
}  // namespace gv
