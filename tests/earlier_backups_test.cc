// Numbered backups of any number of digits: the next number follows the
// highest there is, and the listing sees every one, newest first.
#include "replace/earlier_backups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_file_system.h"

namespace gv {
namespace {

TEST(EarlierBackups, TheNextNumberIsOneMoreOfAnyLength) {
  const struct {
    const char* digits;
    const char* next;
  } cases[] = {
      {"0", "1"},
      {"1", "2"},
      {"9", "10"},
      {"19", "20"},
      {"109", "110"},
      {"4294967295", "4294967296"},
      {"999999999", "1000000000"},
      {"18446744073709551615", "18446744073709551616"},
      {"99999999999999999999", "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextDecimal(c.digits), c.next) << c.digits;
}

TEST(EarlierBackups, EveryNumberedBackupIsListedNewestFirstAndTheNextFollowsTheHighest) {
  const struct {
    std::vector<std::string> there;
    std::vector<std::string> listed;  // newest first
    std::string next;
  } cases[] = {
      {{}, {}, "acad.GV$.~1~"},
      {{"acad.GV$.~2~", "acad.GV$.~10~", "acad.GV$.~9~"},
       {"acad.GV$.~10~", "acad.GV$.~9~", "acad.GV$.~2~"},
       "acad.GV$.~11~"},
      {{"acad.GV$.~999999999~", "acad.GV$.~1~"},
       {"acad.GV$.~999999999~", "acad.GV$.~1~"},
       "acad.GV$.~1000000000~"},
      {{"acad.GV$.~99999999999999999999~", "acad.GV$.~100000000000000000000~",
        "acad.GV$.~3~"},
       {"acad.GV$.~100000000000000000000~", "acad.GV$.~99999999999999999999~", "acad.GV$.~3~"},
       "acad.GV$.~100000000000000000001~"},
      // Not ours: a leading zero, no digits, another backup's number.
      {{"acad.GV$.~07~", "acad.GV$.~~", "acad.GV$.~1x~", "other.GV$.~5~", "acad.GV$.~4~"},
       {"acad.GV$.~4~"},
       "acad.GV$.~5~"},
  };
  for (const auto& c : cases) {
    test::FakeFileSystem fs;
    for (const std::string& name : c.there) fs.Put(name, "earlier\r\n");
    std::unique_ptr<Directory> dir;
    ASSERT_FALSE(fs.OpenCurrentDirectory(&dir).Failed());
    std::vector<std::string> listed;
    ASSERT_FALSE(NumberedBackups(*dir, "acad.GV$", &listed).Failed());
    EXPECT_EQ(listed, c.listed);
    std::string next;
    ASSERT_FALSE(NextNumberedName(*dir, "acad.GV$", &next).Failed());
    EXPECT_EQ(next, c.next);
  }
}

// A number too long for any name that keeps a byte of the backup's own is
// said, never cut to a name that could be anybody's.
TEST(EarlierBackups, ANumberedNameThatCannotFitIsAFailure) {
  test::FakeFileSystem fs;
  // Cut to "a.~99...9~", 255 bytes: the next number leaves no room.
  const std::string highest = NumberedName("acad.GV$", std::string(251, '9'));
  ASSERT_EQ(highest.size(), 255u);
  fs.Put(highest, "earlier\r\n");
  std::unique_ptr<Directory> dir;
  ASSERT_FALSE(fs.OpenCurrentDirectory(&dir).Failed());
  std::vector<std::string> listed;
  ASSERT_FALSE(NumberedBackups(*dir, "acad.GV$", &listed).Failed());
  EXPECT_EQ(listed, std::vector<std::string>{highest});
  std::string next;
  EXPECT_EQ(NextNumberedName(*dir, "acad.GV$", &next).code, kErrNameTooLong);
}

}  // namespace
}  // namespace gv
