// The texts of the runs that deployment tools and login scripts make: a run
// that finds its block in place, --check and --remove.
#ifndef GVMENU_DRIVER_DEPLOY_REPORTS_H_
#define GVMENU_DRIVER_DEPLOY_REPORTS_H_

#include <string>
#include <vector>

#include "driver/reports.h"
#include "menu/block_state.h"
#include "platform/sys_error.h"
#include "replace/replace_menu.h"

namespace gv {

std::string CheckUsageLine();
std::string RemoveUsageLine();

// The one line --check prints: a word for scripts, then what the menu holds
// and what a run with `prefix` would do.
std::string CheckLine(const std::string& menuName, const std::string& prefix, const MenuScan& scan);
// The line of a check where a run could not update the menu, and so would
// fail as `why` says: the menu could not even be looked into, ...
std::string UnwritableLine(const std::string& menuName, const SysError& why);
// ... or it could, and a run would change it but cannot open it for update,
// or (`inDirectory`) cannot make and rename files beside it.
std::string UnwritableLine(const std::string& menuName, const std::string& prefix,
                           const MenuScan& scan, const SysError& why, bool inDirectory);

std::vector<std::string> AlreadyHeldReport(const std::string& menuName, const std::string& prefix);
std::vector<std::string> NothingToRemoveReport(const std::string& menuName);
std::vector<std::string> OwnPop10NotRemovedReport(const std::string& menuName);
// `putBack`: the menu got its backup's own bytes back; `backupUnread`: why
// the backup could not be read to tell, or "".
std::vector<std::string> RemovedReport(const ReportNames& names, const ReplaceOutcome& outcome,
                                       bool putBack, const std::string& backupUnread,
                                       const std::string& putBackFrom = "");
// Why the old menu became the backup where a block was replaced.
std::string OwnLinesNote(const std::string& menuName);

}  // namespace gv

#endif  // GVMENU_DRIVER_DEPLOY_REPORTS_H_
