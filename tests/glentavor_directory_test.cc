// The GLENTAVOR directory goes into menu macros and AutoLISP strings: one
// that cannot work there is refused before any file is looked at, and a
// separator at its end is not written twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/reports.h"
#include "support/fake_run.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

std::string Banner() {
  std::string s;
  for (const std::string& l : BannerLines()) s += l + "\n";
  return s;
}

using test::Installed;

TEST(GlentavorDirectory, OneThatCannotWorkInTheMacrosIsRefusedBeforeAnyFile) {
  struct Case {
    std::string prefix;
    std::string line;
  };
  const std::string dir = "==> The GLENTAVOR directory ";
  // Only Windows gives a directory a second name without blanks.
#ifdef _WIN32
  const std::string blank =
      " holds a blank, which ACAD reads as Enter in a menu macro: give it without blanks, by its "
      "short name (dir /x shows it) or another directory.";
#else
  const std::string blank =
      " holds a blank, which ACAD reads as Enter in a menu macro: give it without blanks, or "
      "another directory.";
#endif
  const std::string control =
      " holds a control character, which has no place in a menu macro: give it as the drawing "
      "program takes it, such as c:/cad.";
  const std::string separator =
      " is only a separator: give the drive or directory of the GLENTAVOR files, such as c: or "
      "c:/cad.";
  const Case cases[] = {
      {"C:/Program Files/GV", dir + "C:/Program Files/GV" + blank},
      {"c:/cad ", dir + "c:/cad " + blank},
      {"c:/cad;d:/gv",
       dir + "c:/cad;d:/gv holds a semicolon, which ACAD reads as Enter in a menu macro: give one "
             "directory, without semicolons."},
      {"c:/my\"cad",
       dir + "c:/my\"cad holds a double quote, which would end the file name in the menu's load "
             "lines: give it without one."},
      // What "c:\cad\" and "c:\Program Files\GV\" typed to cmd arrive as.
      {"c:\\cad\"",
       dir + "c:\\cad\" ends in a double quote: typed as \"c:\\cad\\\", the backslash before the "
             "closing quote makes the quote part of the name. Type it as c:/cad."},
      {"c:\\gv\\lib\" ",
       dir + "c:\\gv\\lib\"  ends in a double quote: typed as \"c:\\gv\\lib\\\", the backslash "
             "before the closing quote makes the quote part of the name. Type it as c:/gv/lib."},
      {"c:/c\tad", dir + "c:/c\tad" + control},
      {std::string("c:/cad\x7f"), dir + "c:/cad\x7f" + control},
      {std::string("c:/c\0ad", 7), dir + std::string("c:/c\0ad", 7) + control},
      {"/", dir + "/" + separator},
      {"\\\\", dir + "\\\\" + separator},
      // Options come first; behind a menu they would go into the block.
      {"--remove",
       "==> --remove stands where the GLENTAVOR directory goes: options come first, as in gvmenu "
       "--remove MENU-FILE."},
      {"--check",
       "==> --check stands where the GLENTAVOR directory goes: options come first, as in gvmenu "
       "--check MENU-FILE GLENTAVOR-DIRECTORY."},
      {"--help",
       "==> --help stands where the GLENTAVOR directory goes: options come first, as in gvmenu "
       "--help."},
      {"-gv", dir + "-gv begins with \"-\", as an option does: options come first (more: gvmenu "
                    "--help); give a directory that begins with \"-\" as ./-gv."},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu);
    FakeConsole run;
    EXPECT_EQ(RunMenuModifier({"acad.mnu", c.prefix}, fs, run), 64) << c.prefix;
    EXPECT_EQ(run.output, Banner());
    EXPECT_EQ(run.errors, c.line + "\n");
    FakeConsole check;
    EXPECT_EQ(RunMenuModifier({"--check", "acad.mnu", c.prefix}, fs, check), 64) << c.prefix;
    EXPECT_EQ(check.output, "") << c.prefix;
    EXPECT_EQ(check.errors, c.line + "\n");
    EXPECT_EQ(fs.calls(), 0) << c.prefix;
  }
}

// The block puts a separator behind the directory: one typed at its end is
// left out, so that the block, and a check, are the ones for the directory
// without it. A menu a run wrote with the doubled separator still holds a
// block of ours, for another directory, which a run replaces.
TEST(GlentavorDirectory, ASeparatorAtItsEndIsWrittenOnce) {
  struct Case {
    std::string typed;
    std::string same;  // the directory the block is for
  };
  const Case cases[] = {
      {"c:/cad/", "c:/cad"}, {"c:\\cad\\", "c:/cad"}, {"c:/cad//", "c:/cad"}, {"c:/", "c:"}};
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.Put("acad.mnu", kMenu);
    FakeConsole console;
    EXPECT_EQ(RunMenuModifier({"acad.mnu", c.typed}, fs, console), 0) << console.output;
    EXPECT_EQ(fs.At("acad.mnu").bytes, Installed(kMenu, c.same)) << c.typed;
    FakeConsole check;
    EXPECT_EQ(RunMenuModifier({"--check", "acad.mnu", c.typed}, fs, check), 0) << check.output;
  }
  FakeFileSystem fs;
  const std::string doubled = Installed(kMenu, "c:/cad/");
  ASSERT_NE(doubled.find("(load \"C:/CAD//gv/gv\")"), std::string::npos);
  fs.Put("acad.mnu", doubled);
  fs.Put("acad.GV$", kMenu);
  FakeConsole check;
  EXPECT_EQ(RunMenuModifier({"--check", "acad.mnu", "c:/cad/"}, fs, check), 10);
  EXPECT_EQ(check.output,
            "outdated: acad.mnu holds the GLENTAVOR menu for C:/CAD/; a run would replace it with "
            "the one for C:/CAD.\n");
  FakeConsole run;
  EXPECT_EQ(RunMenuModifier({"acad.mnu", "c:/cad/"}, fs, run), 0) << run.output;
  EXPECT_EQ(fs.At("acad.mnu").bytes, Installed(doubled, "c:/cad"));
  EXPECT_EQ(fs.At("acad.GV$").bytes, kMenu);
}

}  // namespace
}  // namespace gv
