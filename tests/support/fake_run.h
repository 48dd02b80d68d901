// What the tests of whole runs against the fake file system share: the
// fake's names, the small menu they run on, and the menu with an earlier
// backup of another text beside it, which most of them start from.
#ifndef GVMENU_TESTS_SUPPORT_FAKE_RUN_H_
#define GVMENU_TESTS_SUPPORT_FAKE_RUN_H_

#include <string>

#include "driver/backup_name.h"
#include "driver/driver.h"
#include "support/fake_file_system.h"
#include "support/reference_pass.h"

namespace gv {

namespace test {

// A menu without a POP10 section: a run adds one with its block.
inline const std::string kMenu = CrLf({"***POP1", "[Line]^c^cline", "**sub"});
// What an earlier backup held: another text than the menu's, so a run keeps
// it under a number.
inline const std::string kEarlier = "earlier backup\r\n";

// What a run with the directory c:/cad makes of kMenu.
inline std::string NewText() { return Installed(kMenu); }

// The menu, and an earlier backup under its backup name.
inline void PutMenuAndBackup(FakeFileSystem& fs, const std::string& menu = "acad.mnu") {
  fs.Put(menu, kMenu, 0640);
  fs.Put(BackupName(menu), kEarlier, 0600);
}

// A run on acad.mnu with the directory `prefix`.
inline int RunOn(FakeFileSystem& fs, FakeConsole& console, const std::string& prefix = "c:/cad") {
  return RunMenuModifier({"acad.mnu", prefix}, fs, console);
}

}  // namespace test

using test::FakeConsole;
using test::FakeFileSystem;
using test::Fault;
using test::Has;
using test::kEarlier;
using test::kMenu;
using test::NewText;
using test::Op;
using test::PutMenuAndBackup;
using test::RunOn;

}  // namespace gv

#endif  // GVMENU_TESTS_SUPPORT_FAKE_RUN_H_
