// The record a lock file holds: what a run writes reads back, an older
// record without the newer lines still parses as the older builds meant
// it, and the heartbeat rewritten in place changes neither the record's
// size nor anything but its count.
#include "platform/lock_record.h"

#include <gtest/gtest.h>

#include <string>

namespace gv {
namespace {

// A base record with distinct values, so a field that is dropped or swapped on the way through
// text shows up in the comparison.
LockRecord Full() {
  LockRecord r;
  r.run = "0123456789abcdef0123456789abcdef";
  r.host = "wsB";
  r.boot = "5d1e-boot";
  r.pidns = "pid:[4026531836]";
  r.pid = "4321";
  r.start = "987654";
  r.reaches = "no";
  r.beat = 0x1f;
  return r;
}

TEST(LockRecord, ReadsBackWhatIsWrittenAndOlderRecords) {
  struct Case {
    const char* name;
    std::string text;
    LockRecord want;
    RecordKind kind;
    bool reaches;
  };
  LockRecord yes = Full();
  yes.reaches = "yes";
  // Fields not set here keep their defaults, so the checks on boot, pidns, start and beat also
  // prove that a line absent from the text leaves its field alone.
  LockRecord old;
  old.run = "0123456789abcdef0123456789abcdef";
  old.host = "wsA";
  old.pid = "17";
  // In the last text the unknown "lease 9" stands before "pid 17", so a parser that stopped there
  // would lose the pid.
  const Case cases[] = {
      {"this build's, its lock not reaching", FormatLockRecord(Full()), Full(), RecordKind::kWhole,
       false},
      {"this build's, its lock reaching", FormatLockRecord(yes), yes, RecordKind::kWhole, true},
      {"an older build's, which does not say: its locks reached",
       "gvmenu-lock 1\nrun 0123456789abcdef0123456789abcdef\nhost wsA\npid 17\nend\n", old,
       RecordKind::kWhole, true},
      {"a later build's, with lines this one does not know",
       "gvmenu-lock 1\nrun 0123456789abcdef0123456789abcdef\nhost wsA\nlease 9\npid 17\nend\n", old,
       RecordKind::kWhole, true},
  };
  for (const Case& c : cases) {
    LockRecord got;
    ASSERT_EQ(ParseLockRecord(c.text, &got), c.kind) << c.name;
    EXPECT_EQ(got.run, c.want.run) << c.name;
    EXPECT_EQ(got.host, c.want.host) << c.name;
    EXPECT_EQ(got.boot, c.want.boot) << c.name;
    EXPECT_EQ(got.pidns, c.want.pidns) << c.name;
    EXPECT_EQ(got.pid, c.want.pid) << c.name;
    EXPECT_EQ(got.start, c.want.start) << c.name;
    EXPECT_EQ(got.beat, c.want.beat) << c.name;
    // Compared as a judgment, not as the field's text: a record with no such line must still count
    // as reaching.
    EXPECT_EQ(RecordReaches(got), c.reaches) << c.name;
  }
}

TEST(LockRecord, TheHeartbeatIsRewrittenInPlace) {
  std::string text = FormatLockRecord(Full());
  const std::size_t size = text.size();
  // Found once and reused for each beat, which holds only while every rewrite keeps the text's
  // length.
  const std::size_t at = LockBeatOffset(text);
  // With npos, the replace below would throw instead of failing the test cleanly.
  ASSERT_NE(at, std::string::npos);
  // Zero and the largest 64-bit count are the extremes of width: unpadded, 0 would shrink the
  // text.
  for (std::uint64_t beat :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xffffffffffffffff}}) {
    text.replace(at, kLockBeatDigits, FormatBeat(beat));
    EXPECT_EQ(text.size(), size);
    LockRecord got;
    ASSERT_EQ(ParseLockRecord(text, &got), RecordKind::kWhole) << text;
    EXPECT_EQ(got.beat, beat);
    // Other lines are read back too, since digits written at a wrong offset could damage them
    // without changing the size.
    EXPECT_EQ(got.pid, "4321");
    EXPECT_EQ(got.reaches, "no");
  }
}

}  // namespace
}  // namespace gv
