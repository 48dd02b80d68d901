/*
 * Builds the sentences for a check, a removal and a run that changes nothing, as strings and lists
 * of lines; nothing here prints or touches a file. Check lines join a status word to the text
 * Finding makes from the scan. The list reports start with an empty string, which sets them off by
 * a blank line. Callers pass in the scan and the replacement's outcome, so the wording follows
 * what they found.
 */
#include "driver/deploy_reports.h"

namespace gv {

// Takes no arguments because the driver's mode table holds it, like RemoveUsageLine, as a plain
// function pointer.
std::string CheckUsageLine() {
  return "Usage: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY   (more: gvmenu --help)";
}

std::string RemoveUsageLine() { return "Usage: gvmenu --remove MENU-FILE   (more: gvmenu --help)"; }

namespace {

// What the menu holds and what a run would do, without the word for
// scripts and the full stop.
std::string Finding(const std::string& menuName, const std::string& prefix, const MenuScan& scan) {
  // Shared ending of the three answers in which a run would write a block.
  const std::string theOne = "the one for " + prefix;
  switch (scan.state) {
    case BlockState::kHeld:
      return menuName + " holds the GLENTAVOR menu for " + prefix + "; a run would change nothing";
    case BlockState::kOtherDirectory:
      return menuName + " holds the GLENTAVOR menu for " + scan.otherPrefix +
             "; a run would replace it with " + theOne;
    case BlockState::kNotWhole:
      return menuName +
             " holds a GLENTAVOR menu that is cut short or edited; a run would replace it with " +
             theOne;
    case BlockState::kNoBlock:
      return menuName + " holds no GLENTAVOR menu; a run would add " + theOne;
    // Leaves the switch for the return below it, so every path returns without a default label,
    // and compilers can still warn about a state added later.
    case BlockState::kOwnPop10:
      break;
  }
  return menuName +
         " has a POP10 section of its own; a run would leave it alone and install nothing";
}

// Scripts match on these words, so changing one breaks them. Both states whose block a run would
// replace share one word.
const char* WordOf(BlockState state) {
  switch (state) {
    case BlockState::kHeld:
      return "installed: ";
    case BlockState::kOtherDirectory:
    case BlockState::kNotWhole:
      return "outdated: ";
    case BlockState::kNoBlock:
      return "absent: ";
    case BlockState::kOwnPop10:
      break;
  }
  return "own-pop10: ";
}

constexpr const char* kUnwritable = "unwritable: ";

}  // namespace

std::string CheckLine(const std::string& menuName, const std::string& prefix,
                      const MenuScan& scan) {
  return WordOf(scan.state) + Finding(menuName, prefix, scan) + ".";
}

std::string UnwritableLine(const std::string& menuName, const SysError& why) {
  // The std::string is needed: two character pointers cannot be joined with +.
  return kUnwritable + std::string("a run cannot open ") + menuName + " for update: " + why.cause +
         ".";
}

std::string UnwritableLine(const std::string& menuName, const std::string& prefix,
                           const MenuScan& scan, const SysError& why, bool inDirectory) {
  const std::string what = inDirectory ? "make or replace files in the directory of " + menuName
                                       : "open " + menuName + " for update";
  // Finding ends without a full stop so that this clause can follow: "unwritable: M holds no
  // GLENTAVOR menu; a run would add the one for /cad, but cannot open M for update: ...".
  return kUnwritable + Finding(menuName, prefix, scan) + ", but cannot " + what + ": " + why.cause +
         ".";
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
                                       bool putBack, const std::string& backupUnread,
                                       const std::string& putBackFrom) {
  const std::string& backup = names.backupPath;
  std::vector<std::string> report = {"",
                                     "The GLENTAVOR menu was removed from " + names.menuPath + "."};
  if (putBack) {
    // A non-empty putBackFrom names the numbered backup in place of the usual one.
    report.push_back(names.menuPath + " is as it was before GLENTAVOR again: the text of its backup " +
                     (putBackFrom.empty() ? backup : putBackFrom) +
                     (outcome.backupKept ? ", which is kept." : "."));
  } else if (outcome.backupKept) {
    report.push_back((backupUnread.empty() ? "Changes made since GLENTAVOR came in are kept"
                                           : "Its other lines are kept") +
                     std::string("; the backup ") + backup + " is kept as it was.");
  }
  // Independent of putBack: a menu restored from its backup without keeping that backup gets both
  // this line and the one above.
  if (!outcome.backupKept) report.push_back("Old menu is renamed to " + backup);
  if (!backupUnread.empty()) {
    report.push_back("==> Warning: could not read the backup " + backup +
                     " to compare: " + backupUnread + ".");
  }
  std::vector<std::string> warnings = WarningLines(names, outcome);
  report.insert(report.end(), warnings.begin(), warnings.end());
  return report;
}

// A bare line without the leading blank one, so it can join a report already begun.
std::string OwnLinesNote(const std::string& menuName) {
  return "==> The GLENTAVOR menu in " + menuName +
         " held lines that are not GLENTAVOR's: the old menu, with them, is the backup now.";
}

}  // namespace gv
