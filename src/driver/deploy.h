// What login scripts and deployment tools need: a run that finds its block
// in place changes nothing, --check says what a run would do and writes
// nothing, and --remove takes the block out through the same safe
// replacement as a run.
#ifndef GVMENU_DRIVER_DEPLOY_H_
#define GVMENU_DRIVER_DEPLOY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/hold_files.h"
#include "driver/reports.h"
#include "menu/run_state.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

// --check: a run would add the block, or replace one.
constexpr int kExitWouldChange = 10;

// gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY: one line and the status.
int CheckMenu(FileSystem& fs, Console& console, const std::string& menuArg,
              const std::string& prefixArg);

// What a removal found before its work file is made.
struct RemovalPlan {
  std::unique_ptr<File> backup;  // open, where there is one to read, until it is no longer needed
  // The menu without its blocks is the backup as the pass copies it:
  // nothing but GLENTAVOR came in since, and the backup's own bytes go back.
  bool putBackupBack = false;
  std::string putBackFrom;   // the numbered backup whose bytes go back, or "" for the backup
  std::string backupUnread;  // why an existing backup could not be read whole, or ""
};

// The first look of a run at its menu, before any turn: where the block is
// in place, and no run before left a work file, the run ends here with its
// report (the answer is its status); kTaken otherwise. A failed read of the
// menu is a FatalIoError.
int SettleWithoutTurns(Console& console, const std::string& shown, RunHold& hold,
                       const RunState& state);

// Once the menu is held, before the work file is made. A run whose menu
// holds its block already, and a removal that finds none to take out, end
// here with their report: the answer is their status. kTaken otherwise;
// then state.blockReplaced tells a removal's replacement to keep the backup,
// and state.ownLinesInBlocks, for a removal and a run, not to.
// A failed read of the menu is a FatalIoError.
int SettleBeforeWorkFile(FileSystem& fs, Console& console, const ReportNames& names,
                         RunHold& hold, RunState& state, RemovalPlan* plan);

// The removal's new text into the empty work file: the menu without its
// blocks, or the backup's own bytes. A failed read of the menu or write of
// the work file is a FatalIoError; a backup that cannot be read whole is
// not put back.
void WriteRemoval(File& menu, File& work, std::uint64_t menuSize, RemovalPlan* plan);

// The report of a run or a removal that replaced the menu.
std::vector<std::string> ReplacedReport(const ReportNames& names, const ReplaceOutcome& outcome,
                                        const RunState& state, const RemovalPlan& plan);

}  // namespace gv

#endif  // GVMENU_DRIVER_DEPLOY_H_
