// The texts the user reads on the console.
#ifndef GVMENU_DRIVER_REPORTS_H_
#define GVMENU_DRIVER_REPORTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "menu/fatal_io_error.h"
#include "replace/replace_menu.h"

namespace gv {

constexpr int kBannerWidth = 53;

// `text` between two blanks and two runs of asterisks, kBannerWidth wide in
// all; the left run is the longer one when they cannot be equal.
std::string Framed(std::string_view text);

std::vector<std::string> BannerLines();

std::string UsageLine();

// "Runtime error CCC at SSSS:OOOO."
std::string FatalMessage(int code, Place place);

// The reports, each line without its CR LF; `menuName` upper-cased.
std::vector<std::string> SuccessReport(const std::string& menuName, const ReplaceOutcome& outcome);
std::vector<std::string> Pop10ExistsReport(const std::string& menuName);
std::vector<std::string> ReplaceFailedReport(const std::string& menuName,
                                             const std::string& workFile,
                                             const ReplaceOutcome& outcome);

}  // namespace gv

#endif  // GVMENU_DRIVER_REPORTS_H_
