#include "driver/reports.h"

#include <cstdio>

#include "driver/backup_name.h"
#include "version.h"

namespace gv {

std::string Framed(std::string_view text) {
  int runs = kBannerWidth - 4 - static_cast<int>(text.size());
  if (runs < 2) runs = 2;
  int right = runs / 2;
  int left = runs - right;
  std::string line(static_cast<std::size_t>(left), '*');
  line += "  ";
  line += text;
  line += "  ";
  line.append(static_cast<std::size_t>(right), '*');
  return line;
}

std::vector<std::string> BannerLines() {
  return {
      Framed("GLENTAVOR MENU MODIFIER"),
      Framed(std::string("Version ") + kVersion),
      Framed("Puts the GLENTAVOR pull-down menu into POP10"),
  };
}

std::string UsageLine() { return "Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY"; }

std::string FatalMessage(int code, Place place) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, place.segment,
                      place.offset);
  return text;
}

std::vector<std::string> SuccessReport(const std::string& menuName, const ReplaceOutcome& outcome) {
  std::vector<std::string> report = {
      "",
      "Menu " + menuName + " was modified successfully.",
      "Old menu is renamed to " + BackupName(menuName),
  };
  if (outcome.failedStep == ReplaceStep::kCleanUp) {
    report.push_back("==> Warning: could not remove " + outcome.file + ": " + outcome.error.cause +
                     ".");
  } else if (outcome.failedStep == ReplaceStep::kSync) {
    report.push_back(
        "==> Warning: the new menu may not be on the disk yet: " + outcome.error.cause + ".");
  }
  return report;
}

std::vector<std::string> Pop10ExistsReport(const std::string& menuName) {
  return {
      "",
      "==> POP10 already exists in " + menuName + "!",
      "==> GLENTAVOR PULL DOWN MENU NOT AVAILABLE.",
      "==> See GV.DOC for instructions on how to access GLENTAVOR through",
      "    the ACAD command line.",
  };
}

std::vector<std::string> ReplaceFailedReport(const std::string& menuName,
                                             const std::string& workFile,
                                             const ReplaceOutcome& outcome) {
  std::string what = outcome.failedStep == ReplaceStep::kBackup
                         ? "==> Cannot keep the old menu as " + BackupName(menuName)
                         : "==> Cannot put the new text in place of " + menuName;
  return {
      "",
      what + ": " + outcome.error.cause + ".",
      "==> Menu " + menuName + " was not modified; its new text is kept in " + workFile + ".",
  };
}

}  // namespace gv
