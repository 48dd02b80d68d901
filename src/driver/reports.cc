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

std::vector<std::string> HelpText() {
  return {
      UsageLine(),
      "   or: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY",
      "   or: gvmenu --remove MENU-FILE",
      "Installs the GLENTAVOR pull-down menu into the ACAD menu source file MENU-FILE.",
      "",
      "  MENU-FILE            the ACAD menu source file, for example acad.mnu",
      "  GLENTAVOR-DIRECTORY  the drive or directory of the GLENTAVOR files, without a",
      "                       trailing separator, for example c:/cad",
      "",
      "The menu is copied in upper case into acadmnu.$gv in the current directory,",
      "with the GLENTAVOR block in its POP10 area. The old menu is kept as the backup",
      "(acad.mnu gives acad.GV$), then the new text takes the menu's place in one",
      "rename, keeping its permissions; a failure leaves the menu and the backup as",
      "they were. A menu with a POP10 section of its own is left alone.",
      "A menu that holds the GLENTAVOR menu for GLENTAVOR-DIRECTORY already is left",
      "as it is. One that holds it for another directory, or cut short, gets it",
      "replaced and keeps its backup, which holds the menu from before GLENTAVOR.",
      "",
      "  --check    say in one line what MENU-FILE holds and what a run would do, and",
      "             write nothing. Status 0: a run would change nothing; 10: it would",
      "             add or replace the GLENTAVOR menu; 1: the menu has a POP10 section",
      "             of its own",
      "  --remove   take the GLENTAVOR menu out of MENU-FILE, as safely as a run puts",
      "             it in; where nothing else changed since, the backup's own bytes",
      "             go back. Status 0 also when there was none",
      "  --help     show this help and exit",
      "  --version  show the version and exit",
      "",
      "Exit statuses and what gvmenu promises about your files: man gvmenu.",
  };
}

std::vector<std::string> VersionText() {
  return {
      std::string("gvmenu ") + kVersion,
      "Copyright (c) 2026 the gvmenu authors. MIT License.",
  };
}

std::string FatalMessage(int code, Place place) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, place.segment,
                      place.offset);
  return text;
}

namespace {

using Kind = ReplaceWarning::Kind;

std::string WarningLine(const ReportNames& names, const ReplaceWarning& w) {
  switch (w.kind) {
    case Kind::kNotRemoved:
      return "==> Warning: could not remove " + w.file + ": " + w.error.cause + ".";
    case Kind::kNotSynced:
      return "==> Warning: the new menu may not be on the disk yet: " + w.error.cause + ".";
    case Kind::kAttributeLost:
      return "==> Warning: " + names.menuName + " could not keep its attribute " + w.file + ": " +
             w.error.cause + ".";
    case Kind::kOtherNames:
      return "==> " + names.menuName + " had " + std::to_string(w.count) +
             " names; the others still hold the old text.";
    case Kind::kDisplaced:
      return "==> The file another program put in place of " + names.menuName + " is now kept as " +
             w.file + ": " + w.error.cause + ".";
    case Kind::kOwnerLost:
      return "==> Warning: " + names.menuName + " could not keep its " + w.file + ": " +
             w.error.cause + ".";
    case Kind::kEarlierMoved:
      return "==> The earlier backup " + BackupName(names.menuName) + " is now kept as " + w.file +
             ": " + w.error.cause + ".";
  }
  return "";
}

void AddWarnings(const ReportNames& names, const ReplaceOutcome& outcome,
                 std::vector<std::string>* report) {
  for (const ReplaceWarning& w : outcome.warnings) report->push_back(WarningLine(names, w));
}

// The cause, behind the failing file where that is not the one the line
// names already.
std::string CauseAt(const ReplaceOutcome& outcome, const std::string& named) {
  if (outcome.file.empty() || outcome.file == named) return outcome.error.cause;
  return outcome.file + ": " + outcome.error.cause;
}

}  // namespace

std::vector<std::string> WarningLines(const ReportNames& names, const ReplaceOutcome& outcome) {
  std::vector<std::string> lines;
  AddWarnings(names, outcome, &lines);
  return lines;
}

std::vector<std::string> SuccessReport(const ReportNames& names, const ReplaceOutcome& outcome) {
  const std::string backup = BackupName(names.menuName);
  std::vector<std::string> report = {
      "",
      "Menu " + names.menuName + " was modified successfully.",
      outcome.backupKept
          ? "The backup " + backup + " is kept: it holds the menu from before GLENTAVOR."
          : "Old menu is renamed to " + backup,
  };
  AddWarnings(names, outcome, &report);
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

std::vector<std::string> ReplaceFailedReport(const ReportNames& names,
                                             const ReplaceOutcome& outcome) {
  std::string what;
  switch (outcome.failedStep) {
    case ReplaceStep::kProtect:
      what = "==> " + names.workFile + " cannot keep the access rules of " + names.menuName + ": " +
             CauseAt(outcome, names.workFile);
      break;
    case ReplaceStep::kMenuChanged:
      what = "==> " + names.menuName + " was replaced by another program during the run";
      break;
    case ReplaceStep::kBackup:
      what = "==> Cannot keep the old menu as " + BackupName(names.menuName) + ": " +
             CauseAt(outcome, names.backupPath);
      break;
    default:
      what = "==> Cannot put the new text in place of " + names.menuName + ": " +
             CauseAt(outcome, names.menuPath);
      break;
  }
  std::vector<std::string> report = {
      "",
      what + ".",
      "==> Menu " + names.menuName + " was not modified; its new text is kept in " +
          names.workFile + ".",
  };
  AddWarnings(names, outcome, &report);
  return report;
}

std::vector<std::string> PrefixNote(const std::string& pathPrefix) {
  if (pathPrefix.find('\\') == std::string::npos) return {};
  std::string forward = pathPrefix;
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  return {"==> Note: ACAD reads a backslash in a menu macro as a pause; give the directory as " +
          forward + "."};
}

}  // namespace gv
