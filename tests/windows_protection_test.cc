// What protected the menu protects the new menu: its owner, its DACL as it
// is (protected or inheriting, with its inherited entries) and its hidden,
// system, archive and not-indexed attributes, read from the menu itself,
// however the new text gets into place.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32_text.h"
#include "support/reference_pass.h"
#include "support/scratch.h"
#include "support/win32_files.h"

namespace gv {
namespace {

using test::KeptAttributesOf;
using test::MakeDirectory;
using test::ReadWholeFile;
using test::RunTool;
using test::ScratchDir;
using test::SecurityOf;
using test::SetSecurity;
using test::ThisAccount;
using test::ToolRun;
using test::WriteWholeFile;

const std::string kMenu = test::CrLf({"***POP1", "[Line]^c^cline"});

struct Protection {
  std::string security;  // owner and DACL, as SDDL
  std::uint32_t attributes;
  bool operator==(const Protection& o) const {
    return security == o.security && attributes == o.attributes;
  }
};

std::ostream& operator<<(std::ostream& out, const Protection& p) {
  return out << p.security << " attributes " << std::hex << p.attributes << std::dec;
}

Protection ProtectionOf(const std::string& path) {
  return {SecurityOf(path), KeptAttributesOf(path)};
}

// A drive other than the temporary directory's; wine-run.sh makes one.
std::string OtherDrive() {
  const char* drive = std::getenv("GVMENU_TEST_OTHER_DRIVE");
  return drive != nullptr ? drive : "";
}

TEST(WindowsProtection, TheNewMenuIsProtectedAsTheOldOne) {
  const std::string me = ThisAccount();
  struct Case {
    const char* name;
    bool otherDrive;       // the menu on another drive than the working directory
    const char* workDacl;  // the working directory's, with entries its files inherit
    std::string menuDacl;
    DWORD attributes;
  };
  const Case cases[] = {
      // Copied across, since no rename reaches another drive.
      {"on another drive", true, nullptr, "D:P(A;;FA;;;SY)(A;;FA;;;" + me + ")",
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      // Renamed across from a directory that gives everybody everything.
      {"from a wider directory", false, "D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)",
       "D:P(A;;FA;;;SY)(A;;FA;;;" + me + ")", FILE_ATTRIBUTE_HIDDEN},
      {"inheriting, from a wider directory", false, "D:P(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)",
       "D:AI(A;;FA;;;" + me + ")(A;ID;FA;;;SY)", FILE_ATTRIBUTE_SYSTEM},
  };
  for (const Case& c : cases) {
    if (c.otherDrive) {
      ASSERT_FALSE(OtherDrive().empty())
          << "GVMENU_TEST_OTHER_DRIVE must name a drive other than the temporary directory's "
             "(wine-run.sh makes Y:)";
    }
    ScratchDir root(c.otherDrive ? OtherDrive() + "/" : "");
    ScratchDir work;
    MakeDirectory(root / "cad");
    if (c.workDacl != nullptr) SetSecurity(work.path(), c.workDacl);
    const std::string menu = root / "cad/acad.mnu";
    WriteWholeFile(menu, kMenu);
    SetSecurity(menu, c.menuDacl);
    ASSERT_TRUE(SetFileAttributesW(Widen(menu).c_str(), c.attributes)) << c.name;
    const Protection before = ProtectionOf(menu);
    ToolRun run = RunTool(work.path(), {menu, "c:/cad"});
    EXPECT_EQ(run.status, 0) << c.name << run.output;
    EXPECT_EQ(run.said().find("Warning"), std::string::npos) << c.name << run.output;
    bool written = false;
    EXPECT_EQ(ReadWholeFile(menu), test::ReferencePass(kMenu, "C:/CAD", &written)) << c.name;
    EXPECT_EQ(ProtectionOf(menu), before) << c.name;
    EXPECT_EQ(ProtectionOf(root / "cad/acad.GV$"), before) << c.name;
    // The clean-up must be allowed to remove them.
    for (const char* name : {"acad.mnu", "acad.GV$"}) {
      (void)SetFileAttributesW(Widen(root / ("cad/" + std::string(name))).c_str(),
                               FILE_ATTRIBUTE_NORMAL);
    }
  }
}

}  // namespace
}  // namespace gv
