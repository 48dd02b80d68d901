// The texts the user reads on the console.
#ifndef GVMENU_DRIVER_REPORTS_H_
#define GVMENU_DRIVER_REPORTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "driver/step.h"
#include "menu/fatal_io_error.h"
#include "replace/replace_menu.h"

namespace gv {

constexpr int kBannerWidth = 53;

// `text` between two blanks and two runs of asterisks, kBannerWidth wide in
// all; the left run is the longer one when they cannot be equal.
std::string Framed(std::string_view text);

std::vector<std::string> BannerLines();

// What follows the banner when the arguments do not fit: how to call the
// tool, and where to learn more.
std::string UsageLine();
std::string CheckUsageLine();
std::string RemoveUsageLine();

// What --help and --version show, each line without its line end.
std::vector<std::string> HelpText();
std::vector<std::string> VersionText();

// "Runtime error CCC at SSSS:OOOO."
std::string FatalMessage(int code, Place place);

// The line behind FatalMessage, for the user rather than for scripts: what
// was being done to which file, and why. The work file is named with its
// directory, `workDirectory` ("" where it is not known); the menu as the
// reports show it.
std::string FatalIoLine(Place place, const std::string& cause, const std::string& menu,
                        const std::string& workFile, const std::string& workDirectory);

// The stop of a run that ran out of memory (158), which left nothing of its
// own behind: the menu `menu` was not modified, or, where `replacing`, the
// replacement had begun and the menu holds its old text or its new one.
// With no menu ("") the line says nothing of it.
Stop OutOfMemoryStop(const std::string& menu, bool replacing);

// The stop of a fatal I/O error: FatalMessage, for scripts, then
// FatalIoLine, for the user.
Stop FatalStop(const FatalIoError& e, const std::string& menu, const std::string& workFile,
               const std::string& workDirectory);

// The names a report shows: the files as the run worked on them, which is
// as they are on disk where names are case-sensitive, and upper-cased where
// names ignore case.
struct ReportNames {
  std::string menuPath;
  std::string backupPath;
  std::string workFile;
};

// How the reports show the numbered backup `numbered` (its name on disk):
// as they show the backup, with its number behind.
std::string NumberedShown(const ReportNames& names, const std::string& numbered);

// The reports, each line without its CR LF.
// What went wrong without changing the outcome, a line each.
std::vector<std::string> WarningLines(const ReportNames& names, const ReplaceOutcome& outcome);
std::vector<std::string> SuccessReport(const ReportNames& names, const ReplaceOutcome& outcome);
std::vector<std::string> Pop10ExistsReport(const std::string& menuPath);
std::vector<std::string> ReplaceFailedReport(const ReportNames& names,
                                             const ReplaceOutcome& outcome);
// The menu was left as it was, and the whole new text is in the work file.
std::string NewTextKeptLine(const ReportNames& names);
// A run that found it no longer holds its lock file `lockFile`: why, that
// it changed nothing more (once the new text had taken the menu's place,
// where `replaced`), and which names of its own it left as they were.
std::vector<std::string> LockLostLines(const std::string& lockFile, const std::string& cause,
                                       const std::vector<std::string>& left,
                                       const std::string& menu, bool replaced);

std::vector<std::string> AlreadyInstalledReport(const std::string& menuName,
                                                const std::string& prefix);
std::vector<std::string> NothingToRemoveReport(const std::string& menuName);
std::vector<std::string> OwnPop10NotRemovedReport(const std::string& menuName);
// `putBack`: the menu got its backup's own bytes back; `backupUnread`: why
// the backup could not be read to tell, or "".
std::vector<std::string> RemovedReport(const ReportNames& names, const ReplaceOutcome& outcome,
                                       bool putBack, const std::string& backupUnread,
                                       const std::string& putBackFrom = "");
// Why the old menu became the backup where a block was replaced.
std::string OwnLinesNote(const std::string& menuName);

// A line for a GLENTAVOR directory typed with backslashes, which the block
// names with forward slashes as `written`; none otherwise.
std::vector<std::string> PrefixNote(const std::string& typed, const std::string& written);

// The work file a run leaves where the menu has a POP10 section of its own.
std::string Pop10CopyLeftLine(const ReportNames& names);

}  // namespace gv

#endif  // GVMENU_DRIVER_REPORTS_H_
