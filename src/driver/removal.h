// --remove: what the look under the locks finds to take out, and the new
// text it writes, which goes in place through the same replacement as a
// run's.
#ifndef GVMENU_DRIVER_REMOVAL_H_
#define GVMENU_DRIVER_REMOVAL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "driver/hold_files.h"
#include "driver/reports.h"
#include "driver/step.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

// What a removal found before its work file is made.
struct RemovalPlan {
  std::unique_ptr<File> backup;  // open, where there is one to read, until it is no longer needed
  // The menu is, byte for byte, what a run made of the backup: nothing but
  // GLENTAVOR came in since, and the backup's own bytes go back.
  bool putBackupBack = false;
  std::string putBackFrom;        // the numbered backup whose bytes go back, or "" for the backup
  std::string backupUnread;       // why an existing backup could not be read whole, or ""
  bool ownLinesInBlocks = false;  // a block held lines of the user's: the old menu is the backup
  // The removal pass's text does not keep every byte of the menu's own
  // (PassState::textChanged): only the old menu does.
  bool textChanged = false;
};

// Once the menu is held, before the work file is made: reads what the
// menu holds (`menu`, its text under the locks). A menu without a block to take out
// stops the removal with its report; else `*plan` says what to write. A
// failed read of the menu is a FatalIoError.
Step LookBeforeRemoval(FileSystem& fs, const ReportNames& names, RunHold& hold, File& menu,
                       RemovalPlan* plan);

// The removal's new text into the empty work file: the menu without its
// blocks, or the backup's own bytes. A failed read of the menu or write of
// the work file is a FatalIoError; a backup that cannot be read whole is
// not put back.
void WriteRemoval(File& menu, File& work, std::uint64_t menuSize, RemovalPlan* plan);

}  // namespace gv

#endif  // GVMENU_DRIVER_REMOVAL_H_
