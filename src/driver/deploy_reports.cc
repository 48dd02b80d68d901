#include "driver/deploy_reports.h"

#include "driver/backup_name.h"

namespace gv {

std::string CheckUsageLine() { return "Usage: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY"; }

std::string RemoveUsageLine() { return "Usage: gvmenu --remove MENU-FILE"; }

std::string BadPrefixLine() {
  return "==> The GLENTAVOR directory must not contain a line break or a ^Z character.";
}

std::string CheckLine(const std::string& menuName, const std::string& prefix,
                      const MenuScan& scan) {
  const std::string theOne = "the one for " + prefix + ".";
  switch (scan.state) {
    case BlockState::kHeld:
      return "installed: " + menuName + " holds the GLENTAVOR menu for " + prefix +
             "; a run would change nothing.";
    case BlockState::kOtherDirectory:
      return "outdated: " + menuName + " holds the GLENTAVOR menu for " + scan.otherPrefix +
             "; a run would replace it with " + theOne;
    case BlockState::kNotWhole:
      return "outdated: " + menuName +
             " holds a GLENTAVOR menu that is cut short or edited; a run would replace it with " +
             theOne;
    case BlockState::kNoBlock:
      return "absent: " + menuName + " holds no GLENTAVOR menu; a run would add " + theOne;
    case BlockState::kOwnPop10:
      break;
  }
  return "own-pop10: " + menuName +
         " has a POP10 section of its own; a run would leave it alone and install nothing.";
}

std::vector<std::string> AlreadyHeldReport(const std::string& menuName, const std::string& prefix) {
  return {"", "==> Menu " + menuName + " already holds the GLENTAVOR menu for " + prefix +
                  "; nothing was changed."};
}

std::vector<std::string> NothingToRemoveReport(const std::string& menuName) {
  return {"", "==> Menu " + menuName + " holds no GLENTAVOR menu; nothing was changed."};
}

std::vector<std::string> OwnPop10NotRemovedReport(const std::string& menuName) {
  return {"", "==> POP10 of " + menuName +
                  " is a section of its own, without the GLENTAVOR menu; nothing was changed."};
}

std::vector<std::string> RemovedReport(const ReportNames& names, const ReplaceOutcome& outcome,
                                       bool putBack, const std::string& backupUnread) {
  const std::string backup = BackupName(names.menuName);
  std::string second;
  if (!outcome.backupKept) {
    second = "Old menu is renamed to " + backup;
  } else if (putBack) {
    second = names.menuName + " is as it was before GLENTAVOR again: the text of its backup " +
             backup + ", which is kept.";
  } else if (backupUnread.empty()) {
    second = "Changes made since GLENTAVOR came in are kept; the backup " + backup +
             " is kept as it was.";
  } else {
    second = "Its other lines are kept; the backup " + backup + " is kept as it was.";
  }
  std::vector<std::string> report = {
      "", "The GLENTAVOR menu was removed from " + names.menuName + ".", second};
  if (!backupUnread.empty()) {
    report.push_back("==> Warning: could not read the backup " + backup +
                     " to compare: " + backupUnread + ".");
  }
  std::vector<std::string> warnings = WarningLines(names, outcome);
  report.insert(report.end(), warnings.begin(), warnings.end());
  return report;
}

}  // namespace gv
