#include "driver/reports.h"

#include <gtest/gtest.h>

#include "driver/backup_name.h"
#include "driver/reports.h"

namespace gv {
namespace {

TEST(Banner, FramesEachLineToTheTitleWidth) {
  // The width is 53 with two spaces on each side of the title: 23 characters leave 26 stars, 13 a
  // side, while 46 leave 3, split 2 and 1.
  EXPECT_EQ(Framed("GLENTAVOR MENU MODIFIER"),
            "*************  GLENTAVOR MENU MODIFIER  *************");
  // The left run is the longer one when the two cannot be equal.
  EXPECT_EQ(Framed(std::string(46, 'x')), "**  " + std::string(46, 'x') + "  *");
  EXPECT_EQ(Framed(std::string(47, 'x')), "*  " + std::string(47, 'x') + "  *");
  for (const std::string& line : BannerLines()) {
    EXPECT_EQ(line.size(), 53u) << line;
    std::size_t left = line.find_first_not_of('*');
    std::size_t right = line.size() - 1 - line.find_last_not_of('*');
    EXPECT_TRUE(left == right || left == right + 1) << line;
    EXPECT_EQ(line.substr(left, 2), "  ");
  }
}

TEST(FatalMessage, HasThreeDigitsAndAFixedPlace) {
  // The code is decimal, padded to three digits; both halves of the place are four upper-case hex
  // digits.
  EXPECT_EQ(FatalMessage(5, Place{0x0001, 0x0020}), "Runtime error 005 at 0001:0020.");
  EXPECT_EQ(FatalMessage(101, Place{0xABCD, 0x00EF}), "Runtime error 101 at ABCD:00EF.");
}

TEST(BackupName, ReplacesTheLastThreeCharacters) {
  struct Case {
    const char* menu;
    const char* backup;
  };
  // A name of three characters or fewer is replaced whole, but never its directory. In UTF-8 the
  // last three characters of "plan_\xc3\xa9.m" are four bytes.
  const Case cases[] = {
      {"ACAD.MNU", "ACAD.GV$"},
      {"acad.mnu", "acad.GV$"},
      {"sub/Acad.mnu", "sub/Acad.GV$"},
      {"MYMENU", "MYMGV$"},
      {"abc", "GV$"},
      {"ab", "GV$"},
      {"/menus/ab", "/menus/GV$"},
      {"my menu.mnu", "my menu.GV$"},
      // Characters, not bytes, where the name is UTF-8.
      {"plan_\xc3\xa9.m", "plan_GV$"},
      {"menu\xf0\x9f\x98\x80", "meGV$"},
      {"ab\xc3\xa9", "GV$"},
      // Bytes where it is not (Latin-1 here).
      {"caf\xe9.mnu", "caf\xe9.GV$"},
      {"x\xe9\xe9\xe9\xe9", "x\xe9GV$"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupName(c.menu), c.backup) << c.menu;
}

// A numbered backup is shown as the backup's name with its number, and,
// where the number left too little room for the whole name in a directory
// entry, by the cut name it has on the disk: the report never names a file
// that is not there.
TEST(NumberedShown, NamesTheFileThatIsThere) {
  const ReportNames names{"menus/acad.mnu", "menus/acad.GV$", "acadmnu.$gv"};
  const std::string digits(247, '1');
  const std::pair<std::string, std::string> cases[] = {
      {"acad.GV$.~1~", "menus/acad.GV$.~1~"},
      {"acad.GV.~" + digits + "~", "menus/acad.GV.~" + digits + "~"},
  };
  for (const auto& [numbered, shown] : cases) EXPECT_EQ(NumberedShown(names, numbered), shown);
}

}  // namespace
}  // namespace gv
