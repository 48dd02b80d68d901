// Names that Windows would change on the way to a file, or that lead to no
// file at all: each is worked on exactly as given, or refused before
// anything is created.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "platform/win32_text.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/win32_files.h"

namespace gv {
namespace {

using test::ExactCleanup;
using test::FilesExactly;
using test::ReadExactly;
using test::RunTool;
using test::ScratchDir;
using test::ShownName;
using test::ToolRun;
using test::Verbatim;
using test::WriteExactly;

const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline"});
const std::string kUnrelated = "notes, not a menu\r\n";

std::string Pass(const std::string& menu) {
  bool written = false;
  return test::ReferencePass(menu, "C:/CAD", &written);
}

using test::Has;

// Without "\\?\" Windows drops a trailing dot or blank, and the name would
// reach the unrelated file beside it.
TEST(WindowsNames, VerbatimNameEndingInADotOrABlankIsThatFile) {
  for (const char* name : {"acad.mnu.", "acad.mnu "}) {
    ScratchDir dir;
    ExactCleanup cleanup(dir.path());
    const std::string menu = Verbatim(dir / name);
    WriteExactly(menu, kMenu);
    WriteExactly(dir / "acad.mnu", kUnrelated);
    // The backup drops the last three characters, the dot or blank among them.
    std::map<std::string, std::string> expected = {
        {name, Pass(kMenu)}, {"acad.mnu", kUnrelated}, {"acad.mGV$", kMenu}};
    ToolRun run = RunTool(dir.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << name << run.output;
    EXPECT_EQ(FilesExactly(dir.path()), expected) << '"' << name << '"';
    // Again: the block is found in that file, and nothing changes.
    run = RunTool(dir.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << name << run.output;
    EXPECT_TRUE(Has(run.output, "already holds the GLENTAVOR menu")) << name << run.output;
    EXPECT_EQ(FilesExactly(dir.path()), expected) << '"' << name << '"';
  }
}

// Another spelling of the menu's own name: other letters, or its short 8.3
// name. The new text takes the menu's place under the menu's own name; a
// rename onto the name as typed would rename the menu.
TEST(WindowsNames, AnotherSpellingOfTheMenuKeepsItsName) {
  ScratchDir dir;
  const std::string name = "acad menu of the office.mnu";
  WriteExactly(dir / name, kMenu);
  wchar_t shortName[MAX_PATH];
  DWORD n = GetShortPathNameW(Widen(dir / name).c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string typedShort = Narrow(shortName);
  typedShort = typedShort.substr(typedShort.find_last_of("\\/") + 1);
  ASSERT_NE(typedShort, name);
  // Windows drops a trailing dot or blank from a name that is not verbatim.
  for (const std::string& typed : {std::string("ACAD MENU OF THE OFFICE.MNU"), typedShort,
                                   name + ".", name + " "}) {
    // Without the block, so that each run puts it in.
    WriteExactly(dir / name, kMenu);
    ToolRun run = RunTool(dir.path(), {typed, "c:/cad"});
    EXPECT_EQ(run.status, 0) << typed << run.output;
    // The backup is named after the menu's own long name, whatever the
    // spelling: every spelling finds the one backup.
    const std::string backup = name.substr(0, name.size() - 3) + "GV$";
    EXPECT_EQ(FilesExactly(dir.path()),
              (std::map<std::string, std::string>{{name, Pass(kMenu)}, {backup, kMenu}}))
        << typed;
    (void)DeleteFileW(Widen(Verbatim(dir / backup)).c_str());
  }
  // Installed through one spelling and removed through another, the menu's
  // own bytes come back from its one backup.
  const std::vector<std::string> spellings = {typedShort, "ACAD MENU OF THE OFFICE.MNU",
                                              name + ".", Verbatim(dir / name)};
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    const std::string& in = spellings[i];
    const std::string& out = spellings[(i + 1) % spellings.size()];
    WriteExactly(dir / name, kMenu);
    ASSERT_EQ(RunTool(dir.path(), {in, "c:/cad"}).status, 0) << in;
    ToolRun removed = RunTool(dir.path(), {"--remove", out});
    EXPECT_EQ(removed.status, 0) << out << removed.output;
    EXPECT_EQ(ReadExactly(dir / name), kMenu) << in << " then " << out << removed.output;
    (void)DeleteFileW(Widen(Verbatim(dir / "acad menu of the office.GV$")).c_str());
  }
}

// Every open of a device name succeeds, on any directory; behind "\\?\"
// such a name can be a file of its own, which other programs cannot open.
TEST(WindowsNames, DeviceNamesAreRefusedBeforeAnythingIsCreated) {
  for (const char* device : {"nul", "NUL.mnu", "aux.mnu", "con.txt", "prn.mnu", "COM1", "com9.mnu",
                             "lpt3.mnu", "lpt1.tar.gz", "nul .mnu", "conout$"}) {
    for (bool verbatim : {false, true}) {
      ScratchDir dir;
      ExactCleanup cleanup(dir.path());
      std::string name = device;
      if (verbatim) {
        name = Verbatim(dir / device);
        WriteExactly(name, kMenu);
      }
      const std::map<std::string, std::string> before = FilesExactly(dir.path());
      ToolRun run = RunTool(dir.path(), {name, "c:/cad"});
      EXPECT_EQ(run.status, 5) << name << run.output;
      EXPECT_TRUE(Has(run.errors,
                      "==> Cannot open " + ShownName(name) + " for update: not a regular file."))
          << run.output;
      EXPECT_EQ(FilesExactly(dir.path()), before) << name;
    }
  }
}

// A pipe's name is no device name, but what it opens is no file either.
TEST(WindowsNames, APipeIsRefusedBeforeAnythingIsCreated) {
  ScratchDir dir;
  const std::string pipe = "\\\\.\\pipe\\gvmenu-test-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(Widen(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  ToolRun run = RunTool(dir.path(), {pipe, "c:/cad"});
  CloseHandle(server);
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_TRUE(
      Has(run.errors, "==> Cannot open " + ShownName(pipe) + " for update: not a regular file."))
      << run.output;
  EXPECT_TRUE(FilesExactly(dir.path()).empty());
}

// A lone surrogate cannot be passed on as UTF-8; U+FFFD in its place would
// name another file, here the one beside it.
TEST(WindowsNames, ArgumentsThatAreNoValidUtf16AreRefused) {
  const std::string replaced = "a\xEF\xBF\xBD.mnu";  // U+FFFD
  struct Case {
    std::string menu;
    std::string prefix;
    const char* line;
  };
  const Case cases[] = {
      {"a\xED\xA0\x80.mnu", "c:/cad",  // U+D800
       "==> The menu file name is not valid Unicode (it holds a lone surrogate), so it cannot "
       "name a file exactly."},
      {"a\xED\xB0\x80.mnu", "c:/cad",  // U+DC00
       "==> The menu file name is not valid Unicode"},
      {replaced, "c:/cad\xED\xA0\x80",
       "==> The GLENTAVOR directory is not valid Unicode (it holds a lone surrogate), so it "
       "cannot be written into the menu as given."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ExactCleanup cleanup(dir.path());
    WriteExactly(dir / replaced, kMenu);
    ToolRun run = RunTool(dir.path(), {c.menu, c.prefix});
    EXPECT_EQ(run.status, 64) << c.line << run.output;
    EXPECT_TRUE(Has(run.errors, c.line)) << run.output;
    EXPECT_EQ(FilesExactly(dir.path()), (std::map<std::string, std::string>{{replaced, kMenu}}));
  }
}

}  // namespace
}  // namespace gv
