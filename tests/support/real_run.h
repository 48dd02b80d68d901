// What the tests that run the built tool on real files share: the names
// they use of the scratch directory, the runs and the reference pass, and
// the work file's name.
#ifndef GVMENU_TESTS_SUPPORT_REAL_RUN_H_
#define GVMENU_TESTS_SUPPORT_REAL_RUN_H_

#include <string>

#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {

namespace test {

// Spelled out, not taken from the tool: these tests look at the files as a
// user finds them.
inline const std::string kWork = "acadmnu.$gv";

}  // namespace test

using test::CrLf;
using test::Has;
using test::ItemMenu;
using test::kWork;
using test::PassForCad;
using test::ReadWholeFile;
using test::RunCommand;
using test::RunTool;
using test::ScratchDir;
using test::ToolRun;
using test::WriteWholeFile;

}  // namespace gv

#endif  // GVMENU_TESTS_SUPPORT_REAL_RUN_H_
