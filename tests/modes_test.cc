// The three modes with the real tool, as login scripts and deployment tools
// use them: a run that finds its block changes nothing, --check tells and
// writes nothing, --remove gives the menu back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/reports.h"
#include "menu/menu_text.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

using test::CrLf;
using test::Has;
using test::ReadWholeFile;
using test::ReferenceCopy;
using test::RunCommand;
using test::RunTool;
using test::ScratchDir;
using test::ShownName;
using test::ToolRun;
using test::WriteWholeFile;

using Files = std::map<std::string, std::string>;

const std::string kMenu = CrLf({"***POP1", "[Draw]", "[Line]^c^cline", "**sub"});
const std::string kWork = "acadmnu.$gv";
const std::string kBackup = "acad.GV$";

// `text` with the names written ACAD.MNU and ACAD.GV$ as the reports show
// them: as on disk, or upper-cased where names ignore case.
std::string Shown(std::string text) {
  const std::pair<std::string, std::string> names[] = {{"ACAD.MNU", ShownName("acad.mnu")},
                                                       {"ACAD.GV$", ShownName(kBackup)}};
  for (const auto& [from, to] : names) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::string Banner() {
  std::string s;
  for (const std::string& l : BannerLines()) s += l + test::kNativeLineEnd;
  return s;
}

using test::Installed;

// The files of a state: the menu, and the backup where there is one.
Files State(const std::string& menu, const std::optional<std::string>& backup) {
  Files files = {{"acad.mnu", menu}};
  if (backup) files[kBackup] = *backup;
  return files;
}

// The menu from before GLENTAVOR, which the backup held, kept under its
// number when the old menu has to become the backup.
Files Numbered(Files files, const std::string& earlier) {
  files[kBackup + ".~1~"] = earlier;
  return files;
}
const std::string kNumbered =
    "==> The earlier backup held another text: it is kept as ACAD.GV$.~1~.";

const std::string kInstalled =
    "==> Menu ACAD.MNU already holds the GLENTAVOR menu for C:/CAD; nothing was changed.";
const std::string kKept = "The backup ACAD.GV$ is kept: it holds the menu from before GLENTAVOR.";
const std::string kRemoved = "The GLENTAVOR menu was removed from ACAD.MNU.";
const std::string kPutBack =
    "ACAD.MNU is as it was before GLENTAVOR again: the text of its backup ACAD.GV$, which is "
    "kept.";
// The new text upper-cases an edit: the old menu keeps it as it was.
const std::string kOldKept =
    "==> The old menu held bytes the new text does not keep as they were (their case, their line "
    "ends or text after a ^Z): it is kept as ACAD.GV$.~1~.";
const std::string kEditsKept =
    "Changes made since GLENTAVOR came in are kept; the backup ACAD.GV$ is kept as it was.";
const std::vector<std::string> kPop10Exists = {
    "==> POP10 already exists in ACAD.MNU!", "==> GLENTAVOR PULL DOWN MENU NOT AVAILABLE.",
    "==> See GV.DOC for instructions on how to access GLENTAVOR through",
    "    the ACAD command line.",
    "==> Menu ACAD.MNU was not modified; its upper-cased copy is left in acadmnu.$gv."};

// What one operation does to a state: its status, the lines behind the
// banner (none for --check, whose one line is `lines`), and the files
// after it; none where nothing may change, not even a time.
struct Outcome {
  int status;
  std::vector<std::string> lines;
  std::optional<Files> files = std::nullopt;
};

struct StateCase {
  const char* name;
  std::string menu;
  std::optional<std::string> backup;
  Outcome run;
  Outcome check;
  Outcome remove;
};

std::vector<std::string> Report(std::vector<std::string> lines) {
  lines.insert(lines.begin(), "");
  return lines;
}

std::vector<StateCase> StateCases() {
  const std::string installed = Installed(kMenu);
  const std::string copy = ReferenceCopy(kMenu);
  const std::string forOther = Installed(kMenu, "d:/old");
  const std::string cutShort = installed.substr(0, installed.size() - 2);
  std::string cutOff = installed;
  for (int i = 0; i < 100; ++i) cutOff.erase(cutOff.rfind("\r\n", cutOff.size() - 3) + 2);
  const std::string edited = installed + CrLf({"***POP11", "[mine]"});
  std::string inBlock = installed;
  inBlock.replace(inBlock.find("/GPT/MTRX/GPT1\r\n"), 16, "/GPT/MTRX/GPT9\r\n");
  const std::string ownNote =
      "==> The GLENTAVOR menu in ACAD.MNU held lines that are not GLENTAVOR's: the old menu, "
      "with them, is the backup now.";
  const std::string own = CrLf({"***POP10", "[Mine]", "[Item]^c^citem"});
  std::string lf = installed;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  const std::string inside =
      kMenu + "***POP10\r\n" + test::GoldenBlock("C:/CAD") + CrLf({"***POP11", "[b]"});
  const std::string absent =
      "absent: ACAD.MNU holds no GLENTAVOR menu; a run would add the one for C:/CAD.";
  const std::string installedLine =
      "installed: ACAD.MNU holds the GLENTAVOR menu for C:/CAD; a run would change nothing.";
  const std::string ownLine =
      "own-pop10: ACAD.MNU has a POP10 section of its own; a run would leave it alone and "
      "install nothing.";
  const std::string ownRemoved =
      "==> POP10 of ACAD.MNU is a section of its own, without the GLENTAVOR menu; nothing was "
      "changed.";
  const std::string nothing = "==> Menu ACAD.MNU holds no GLENTAVOR menu; nothing was changed.";
  return {
      {/*name=*/"no block",
       /*menu=*/kMenu,
       /*backup=*/std::nullopt,
       /*run=*/
       {0, Report({"Menu ACAD.MNU was modified successfully.", "Old menu is renamed to ACAD.GV$"}),
        State(installed, kMenu)},
       /*check=*/{10, {absent}},
       /*remove=*/{0, Report({nothing})}},
      {/*name=*/"the block for this directory",
       /*menu=*/installed,
       /*backup=*/kMenu,
       /*run=*/{0, Report({kInstalled})},
       /*check=*/{0, {installedLine}},
       /*remove=*/{0, Report({kRemoved, kPutBack}), State(kMenu, kMenu)}},
      {/*name=*/"the block for another directory",
       /*menu=*/forOther,
       /*backup=*/kMenu,
       /*run=*/
       {0, Report({"Menu ACAD.MNU was modified successfully.", kKept}),
        State(Installed(forOther), kMenu)},
       /*check=*/
       {10,
        {"outdated: ACAD.MNU holds the GLENTAVOR menu for D:/OLD; a run would replace it with "
         "the one for C:/CAD."}},
       /*remove=*/{0, Report({kRemoved, kPutBack}), State(kMenu, kMenu)}},
      {/*name=*/"cut short: its final empty line missing",
       /*menu=*/cutShort,
       /*backup=*/kMenu,
       /*run=*/
       {0, Report({"Menu ACAD.MNU was modified successfully.", kKept}),
        State(Installed(cutShort), kMenu)},
       /*check=*/
       {10,
        {"outdated: ACAD.MNU holds a GLENTAVOR menu that is cut short or edited; a run would "
         "replace it with the one for C:/CAD."}},
       // Not what a run made of the backup: the rest stays.
       /*remove=*/{0, Report({kRemoved, kEditsKept}), State(copy, kMenu)}},
      {/*name=*/"cut off before its end: a run cannot find it",
       /*menu=*/cutOff,
       /*backup=*/kMenu,
       /*run=*/
       {1, Report(kPop10Exists),
        Files{{"acad.mnu", cutOff}, {kBackup, kMenu}, {kWork, ReferenceCopy(cutOff)}}},
       /*check=*/{1, {ownLine}},
       /*remove=*/{1, Report({ownRemoved})}},
      {/*name=*/"the block, then edits of the user's",
       /*menu=*/edited,
       /*backup=*/kMenu,
       /*run=*/{0, Report({kInstalled})},
       /*check=*/{0, {installedLine}},
       /*remove=*/
       {0, Report({kRemoved, kEditsKept, kOldKept}),
        Numbered(State(copy + CrLf({"***POP11", "[MINE]"}), kMenu), edited)}},
      // Only the old menu keeps an edit inside the block: it becomes the
      // backup, as on a first run.
      {/*name=*/"the block with an item edited",
       /*menu=*/inBlock,
       /*backup=*/kMenu,
       /*run=*/
       {0,
        Report({"Menu ACAD.MNU was modified successfully.", "Old menu is renamed to ACAD.GV$",
                kNumbered, ownNote}),
        Numbered(State(Installed(inBlock), inBlock), kMenu)},
       /*check=*/
       {10,
        {"outdated: ACAD.MNU holds a GLENTAVOR menu that is cut short or edited; a run would "
         "replace it with the one for C:/CAD."}},
       /*remove=*/
       // No run made that menu of the backup: the block goes, the rest stays.
       {0, Report({kRemoved, "Old menu is renamed to ACAD.GV$", kNumbered, ownNote}),
        Numbered(State(copy, inBlock), kMenu)}},
      {/*name=*/"a POP10 section of its own",
       /*menu=*/own,
       /*backup=*/std::nullopt,
       /*run=*/{1, Report(kPop10Exists), Files{{"acad.mnu", own}, {kWork, ReferenceCopy(own)}}},
       /*check=*/{1, {ownLine}},
       /*remove=*/{1, Report({ownRemoved})}},
      {/*name=*/"the block with lone LF line ends",
       /*menu=*/lf,
       /*backup=*/kMenu,
       /*run=*/{0, Report({kInstalled})},
       /*check=*/{0, {installedLine}},
       // Line ends of the user's, which only the old menu keeps.
       /*remove=*/
       {0, Report({kRemoved, kEditsKept, kOldKept}), Numbered(State(copy, kMenu), lf)}},
      {/*name=*/"the block not at the end, no backup",
       /*menu=*/inside,
       /*backup=*/std::nullopt,
       /*run=*/{0, Report({kInstalled})},
       /*check=*/{0, {installedLine}},
       /*remove=*/
       {0, Report({kRemoved, "Old menu is renamed to ACAD.GV$"}),
        State(copy + CrLf({"***POP11", "[B]"}), inside)}},
  };
}

// Runs `args` on a fresh copy of the state and compares what it does with
// `expected`; the banner comes first unless `banner` is false, and then
// the one line is a check's answer. A run that fails says its lines on
// standard error.
void Expect(const StateCase& c, const char* what, const std::vector<std::string>& args,
            const Outcome& expected, bool banner) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", c.menu);
  if (c.backup) WriteWholeFile(dir / kBackup, *c.backup);
  const std::filesystem::path menu = std::filesystem::u8path(dir / "acad.mnu");
  const auto longAgo = std::filesystem::last_write_time(menu) - std::chrono::hours(24);
  std::filesystem::last_write_time(menu, longAgo);
  const Files before = dir.Files();
  const std::string where = std::string(c.name) + ", " + what;

  ToolRun run = RunTool(dir.path(), args);
  EXPECT_EQ(run.status, expected.status) << where << "\n" << run.output;
  std::string lines;
  for (const std::string& line : expected.lines) lines += Shown(line) + test::kNativeLineEnd;
  const bool failed = banner && expected.status != 0;
  EXPECT_EQ(run.output, (banner ? Banner() : "") + (failed ? "" : lines)) << where;
  EXPECT_EQ(run.errors, failed ? lines : "") << where;
  if (expected.files) {
    EXPECT_EQ(dir.Files(), *expected.files) << where;
  } else {
    EXPECT_EQ(dir.Files(), before) << where;
    EXPECT_EQ(std::filesystem::last_write_time(menu), longAgo) << where;
  }
}

TEST(Modes, TableOfMenuStatesThroughARunACheckAndARemoval) {
  for (const StateCase& c : StateCases()) {
    Expect(c, "run", {"acad.mnu", "c:/cad"}, c.run, true);
    Expect(c, "--check", {"--check", "acad.mnu", "c:/cad"}, c.check, false);
    Expect(c, "--remove", {"--remove", "acad.mnu"}, c.remove, true);
  }
}

// Installed for one directory or two, once or again, then removed: the
// menu and the backup hold the menu's own bytes as they were before, and
// the backup from long ago keeps its own under its number.
TEST(Modes, InstallsThenARemovalGiveTheOriginalBackByteForByte) {
  const std::vector<std::string> menus = {kMenu, "***pop1\n[line]^c^cline\n**sub", "",
                                          "[a]\r\n\x1a"
                                          "after the end\r\n"};
  const std::vector<std::vector<std::string>> installs = {
      {"c:/cad", "c:/cad"}, {"c:/cad", "d:/other", "c:/cad"}, {"c:/cad"}};
  for (const std::string& original : menus) {
    for (const auto& prefixes : installs) {
      ScratchDir dir;
      WriteWholeFile(dir / "acad.mnu", original);
      WriteWholeFile(dir / kBackup, "a backup from long ago\r\n");
      const std::string where = UpperText(original) + " for " + std::to_string(prefixes.size());
      for (const std::string& prefix : prefixes) {
        ToolRun run = RunTool(dir.path(), {"acad.mnu", prefix});
        EXPECT_EQ(run.status, 0) << where << run.output;
      }
      ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
      EXPECT_EQ(removed.status, 0) << where << removed.output;
      EXPECT_NE(removed.output.find(Shown(kPutBack)), std::string::npos) << where << removed.output;
      const Files after = Numbered(State(original, original), "a backup from long ago\r\n");
      EXPECT_EQ(dir.Files(), after) << where;
      // Nothing is left to take out.
      ToolRun again = RunTool(dir.path(), {"--remove", "acad.mnu"});
      EXPECT_EQ(again.status, 0) << where;
      EXPECT_EQ(dir.Files(), after) << where;
    }
  }
}

// acad.mnu and acad.mns lie side by side and share the backup name
// acad.GV$: the second install keeps the first menu's backup under a
// number, and a removal of each puts its own original bytes back. Runs
// again on either make no numbered backups.
TEST(Modes, TwoMenusOfOneBackupNameBothComeBackByteForByte) {
  const std::string mnu =
      "***pop1\n[line]^c^cline\n**sub\n\x1a"
      "behind the end\n";
  const std::string mns = CrLf({"***POP1", "[Circle]^c^ccircle"});
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", mnu);
  WriteWholeFile(dir / "acad.mns", mns);
  for (const char* menu : {"acad.mnu", "acad.mns", "acad.mnu", "acad.mns"}) {
    ToolRun run = RunTool(dir.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << menu << run.output;
  }
  Files files = dir.Files();
  EXPECT_EQ(files.size(), 4u) << "no numbered backup beyond the one needed";
  EXPECT_EQ(files[kBackup], mns);
  EXPECT_EQ(files[kBackup + ".~1~"], mnu);
  ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_NE(removed.output.find(" is as it was before GLENTAVOR again: the text of its backup " +
                                ShownName(kBackup) + ".~1~"),
            std::string::npos)
      << removed.output;
  EXPECT_EQ(RunTool(dir.path(), {"--remove", "acad.mns"}).status, 0);
  EXPECT_EQ(dir.Files(),
            (Files{{"acad.mnu", mnu}, {"acad.mns", mns}, {kBackup, mns}, {kBackup + ".~1~", mnu}}));
}

// Anybody who may write the directory can plant a numbered backup of any
// number: the next one kept follows it, and a removal finds it there.
TEST(Modes, ANumberedBackupOfAnyLengthIsFollowedAndFound) {
  const std::string mnu = CrLf({"***pop1", "[line]^c^cline"});
  const std::string mns = CrLf({"***POP1", "[Circle]^c^ccircle"});
  const std::string planted = kBackup + ".~999999999~";
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", mnu);
  WriteWholeFile(dir / "acad.mns", mns);
  WriteWholeFile(dir / planted, "planted\r\n");
  for (const char* menu : {"acad.mnu", "acad.mns", "acad.mns"}) {
    ToolRun run = RunTool(dir.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << menu << run.output;
  }
  const std::string next = kBackup + ".~1000000000~";
  EXPECT_EQ(dir.Files()[next], mnu);
  ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_TRUE(Has(removed.output, "the text of its backup " + ShownName(kBackup) + ".~1000000000~"))
      << removed.output;
  Files files = dir.Files();
  EXPECT_EQ(files["acad.mnu"], mnu);
  EXPECT_EQ(files[planted], "planted\r\n");
  EXPECT_EQ(files[next], mnu);
}

TEST(Modes, AnEditSinceTheInstallStaysWhenTheBlockIsRemoved) {
  struct Case {
    const char* name;
    std::string from;  // in the installed menu
    std::string to;
    std::string removed;  // the menu after the removal
  };
  const std::string copy = ReferenceCopy(kMenu);
  const Case cases[] = {
      {"a line before the block", "**SUB\r\n", "**SUB\r\n[arc]^c^carc\r\n",
       copy + "[ARC]^C^CARC\r\n"},
      {"a section behind it", "[* GV *]^c^c$p10=POP10 $p10=*\r\n\r\n",
       "[* GV *]^c^c$p10=POP10 $p10=*\r\n\r\n***POP11\r\n[b]\r\n", copy + "***POP11\r\n[B]\r\n"},
      {"an item in its POP10 section", "***POP10\r\n", "***POP10\r\n[mine]\r\n",
       copy + "***POP10\r\n[MINE]\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteWholeFile(dir / "acad.mnu", kMenu);
    ASSERT_EQ(RunTool(dir.path(), {"acad.mnu", "c:/cad"}).status, 0);
    std::string menu = ReadWholeFile(dir / "acad.mnu");
    std::size_t at = menu.rfind(c.from);
    ASSERT_NE(at, std::string::npos) << c.name;
    WriteWholeFile(dir / "acad.mnu", menu.replace(at, c.from.size(), c.to));
    ToolRun removed = RunTool(dir.path(), {"--remove", "acad.mnu"});
    EXPECT_EQ(removed.status, 0) << c.name << removed.output;
    EXPECT_NE(removed.output.find(Shown(kEditsKept)), std::string::npos)
        << c.name << removed.output;
    // The edits are in lower case, which the new text is not: the old menu
    // keeps them as they were.
    EXPECT_EQ(dir.Files(), Numbered(State(c.removed, kMenu), menu)) << c.name;
  }
}

TEST(Modes, OptionsAreOptionsOnlyAsTheFirstArgument) {
  ScratchDir dir;
  WriteWholeFile(dir / "acad.mnu", kMenu);
  const std::string n = test::kNativeLineEnd;
  const std::string checkUsage =
      "Usage: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY   (more: gvmenu --help)";
  const std::string removeUsage = "Usage: gvmenu --remove MENU-FILE   (more: gvmenu --help)" + n;
  const std::string removeFirst =
      "==> --remove stands where the GLENTAVOR directory goes: options come first, as in gvmenu "
      "--remove MENU-FILE.";
  // What is wrong goes to standard error; a run shows its banner first.
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {{"--check", "acad.mnu"}, "", checkUsage + n},
      {{"--check", "acad.mnu", "c:/cad", "x"}, "", checkUsage + n},
      {{"--remove"}, Banner(), removeUsage},
      {{"--remove", "acad.mnu", "c:/cad"}, Banner(), removeUsage},
      {{"--check", "acad.mnu", "c:\r"},
       "",
       "==> The GLENTAVOR directory must not contain a line break or a ^Z character." + n},
      {{"--check", "acad.mnu", " "},
       "",
       "==> The GLENTAVOR directory is empty: give the drive or directory of the GLENTAVOR "
       "files, such as c:/cad." +
           n},
      // Behind a menu, an option is no directory: a run would have put it
      // into the block.
      {{"acad.mnu", "--remove"}, Banner(), removeFirst + n},
      {{"--check", "acad.mnu", "--remove"}, "", removeFirst + n},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 64) << c.args.size();
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
  }
  EXPECT_EQ(dir.Files(), State(kMenu, std::nullopt));
  // A menu named like an option is given with its directory.
  WriteWholeFile(dir / "--check", kMenu);
  ToolRun named = RunTool(dir.path(), {"./--check", "c:/cad"});
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_EQ(ReadWholeFile(dir / "--check"), Installed(kMenu, "c:/cad"));
}

TEST(Modes, ACheckOfAMenuItCannotReadSaysWhy) {
  ScratchDir dir;
  WriteWholeFile(dir / "ro.mnu", Installed(kMenu));
  test::MakeReadOnly(dir / "ro.mnu");
  WriteWholeFile(dir / "own.mnu", CrLf({"***POP10", "[Mine]"}));
  test::MakeReadOnly(dir / "own.mnu");
  struct Case {
    const char* menu;
    int status;
    std::string output;  // the check's answer
    std::string errors;  // or what went wrong
  };
  const Case cases[] = {
      {"none.mnu", 2, "",
       "==> Cannot open " + ShownName("none.mnu") + " for reading: file not found."},
      {"nodir/a.mnu", 3, "",
       "==> Cannot open " + ShownName("nodir/a.mnu") + " for reading: path not found."},
      // Only read: where a run would change nothing, a menu nobody may
      // write is checked like any other.
      {"ro.mnu", 0,
       "installed: " + ShownName("ro.mnu") +
           " holds the GLENTAVOR menu for C:/CAD; a run would change nothing.",
       ""},
      {"own.mnu", 1,
       "own-pop10: " + ShownName("own.mnu") +
           " has a POP10 section of its own; a run would leave it alone and install nothing.",
       ""},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool(dir.path(), {"--check", c.menu, "c:/cad"});
    EXPECT_EQ(run.status, c.status) << c.menu;
    auto line = [](const std::string& text) {
      return text.empty() ? text : text + test::kNativeLineEnd;
    };
    EXPECT_EQ(run.output, line(c.output)) << c.menu;
    EXPECT_EQ(run.errors, line(c.errors)) << c.menu;
  }
}

// A menu that a run would change but cannot write: the check answers with
// the status the run then fails with, so that a script that runs the tool
// whenever the check says a run would change the menu never runs it on
// such a menu, at every login, for ever. The run changes nothing there.
TEST(Modes, ACheckOfAMenuNoRunCanWriteAnswersWithTheRunsStatus) {
  struct Case {
    const char* menu;
    std::string line;  // behind the word "unwritable: "
  };
  const std::string ro = ShownName("ro.mnu");
  const std::string old = ShownName("old.mnu");
  const std::string sub = ShownName("sub");
  std::vector<Case> cases = {
      {"ro.mnu", ro +
                     " holds no GLENTAVOR menu; a run would add the one for C:/CAD, but cannot "
                     "open " +
                     ro + " for update: read-only file."},
      {"old.mnu", old +
                      " holds the GLENTAVOR menu for D:/OLD; a run would replace it with the "
                      "one for C:/CAD, but cannot open " +
                      old + " for update: read-only file."},
      {"sub", "a run cannot open " + sub + " for update: is a directory."},
#ifdef _WIN32
      {"NUL", "a run cannot open NUL for update: not a regular file."},
      {"com1.mnu", "a run cannot open COM1.MNU for update: not a regular file."},
#else
      {"fifo.mnu", "a run cannot open fifo.mnu for update: not a regular file."},
      {"/dev/null", "a run cannot open /dev/null for update: not a regular file."},
#endif
  };
  ScratchDir dir;
  WriteWholeFile(dir / "ro.mnu", kMenu);
  test::MakeReadOnly(dir / "ro.mnu");
  WriteWholeFile(dir / "old.mnu", Installed(kMenu, "d:/old"));
  test::MakeReadOnly(dir / "old.mnu");
  test::MakeDirectory(dir / "sub");
#ifndef _WIN32
  ASSERT_EQ(RunCommand(dir.path(), {"mkfifo", "fifo.mnu"}).status, 0);
#endif
  for (const Case& c : cases) {
    ToolRun check = RunTool(dir.path(), {"--check", c.menu, "c:/cad"});
    EXPECT_EQ(check.output, "unwritable: " + c.line + test::kNativeLineEnd) << c.menu;
    EXPECT_EQ(check.errors, "") << c.menu;
    const Files before = dir.Files();
    ToolRun run = RunTool(dir.path(), {c.menu, "c:/cad"});
    EXPECT_NE(run.status, 0) << c.menu << run.output;
    EXPECT_EQ(check.status, run.status) << c.menu << run.output;
    EXPECT_EQ(dir.Files(), before) << c.menu;
  }
}

}  // namespace
}  // namespace gv
