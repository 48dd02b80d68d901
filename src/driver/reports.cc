/*
 * Turns what a run met into the sentences the user reads. Nothing here prints: the functions hand
 * back lines without line ends, and the two stops also carry an exit status and a voice. The
 * replacement's reports take their names from ReportNames and choose their wording by
 * ReplaceOutcome's flags, such as backupKept and workKept, so the outcome has to be final before a
 * report is built. Success, failure and removal reports all finish with the outcome's warnings,
 * worded in one place. The caller may still append notes behind them, such as PrefixNote's or
 * OwnLinesNote's.
 */
#include "driver/reports.h"

#include <algorithm>
#include <cstdio>

#include "platform/path.h"
#include "platform/system.h"
#include "version.h"

namespace gv {

std::string Framed(std::string_view text) {
  // The 4 is the two pairs of blanks. The size is made an int first, so that a text wider than the
  // banner gives a negative number here and not a huge unsigned one.
  int runs = kBannerWidth - 4 - static_cast<int>(text.size());
  if (runs < 2) runs = 2;
  int right = runs / 2;
  // The left run takes what the halving dropped: the banner's last line has 44 characters, so 5
  // asterisks remain, 2 on the right and 3 on the left.
  int left = runs - right;
  std::string line(static_cast<std::size_t>(left), '*');
  line += "  ";
  line += text;
  line += "  ";
  line.append(static_cast<std::size_t>(right), '*');
  return line;
}

// The texts have to stay within 47 characters for the three frames to line up; the last one has
// room for 3 more.
std::vector<std::string> BannerLines() {
  return {
      Framed("GLENTAVOR MENU MODIFIER"),
      Framed(std::string("Version ") + kVersion),
      Framed("Puts the GLENTAVOR pull-down menu into POP10"),
  };
}

namespace {

// The first line of the help as well as the usage line. "Usage: " is as wide as the "   or: " of
// the help's next lines, which puts the three command forms in one column.
constexpr const char* kUsage = "Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY";

}  // namespace

std::string UsageLine() { return std::string(kUsage) + "   (more: gvmenu --help)"; }

// Spelled out here and again in HelpText, not built from kUsage: a change to the arguments of
// --check has to be made in both places. The same goes for RemoveUsageLine.
std::string CheckUsageLine() {
  return "Usage: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY   (more: gvmenu --help)";
}

std::string RemoveUsageLine() { return "Usage: gvmenu --remove MENU-FILE   (more: gvmenu --help)"; }

// The statuses, file names and options below are plain text that nothing ties to the constants the
// run uses, so a change to one of those needs a change here too.
std::vector<std::string> HelpText() {
  return {
      kUsage,
      "   or: gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY",
      "   or: gvmenu --remove MENU-FILE",
      "Installs the GLENTAVOR pull-down menu into the ACAD menu source file MENU-FILE.",
      "",
      "  MENU-FILE            the ACAD menu source file, for example acad.mnu",
      "  GLENTAVOR-DIRECTORY  the drive or directory of the GLENTAVOR files, as the",
      "                       drawing program takes it, for example c:/cad; without",
      "                       blanks, semicolons, double quotes or control characters",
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
      "             of its own; where a run would fail to write the menu, the status",
      "             it would fail with (5: the menu is read-only)",
      "  --remove   take the GLENTAVOR menu out of MENU-FILE, as safely as a run puts",
      "             it in; where nothing else changed since, the backup's own bytes",
      "             go back. Status 0 also when there was none",
      "  --help     show this help and exit (also -h)",
      "  --version  show the version and exit (also -V)",
      "  --         end the options: a menu whose name begins with - comes behind it",
      "",
      std::string("Exit statuses and what gvmenu promises about your files: ") +
          WhereTheManualIs() + ".",
  };
}

// Takes kVersion as the banner does, so the two cannot name different versions.
std::vector<std::string> VersionText() {
  return {
      std::string("gvmenu ") + kVersion,
      "Copyright (c) 2026 the gvmenu authors. MIT License.",
  };
}

// The code is padded with zeros to three digits and the place is two upper-case hexadecimal
// numbers of at least four: code 5 at segment 0x1A, offset 0x2F reads "Runtime error 005 at
// 001A:002F." Scripts may match this form, so its widths matter.
std::string FatalMessage(int code, Place place) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, place.segment,
                      place.offset);
  return text;
}

namespace {

// Both halves have to match. FatalIoLine needs this to tell the places apart, and goes through
// them with a chain of ifs because a switch takes no struct.
bool operator==(Place a, Place b) { return a.segment == b.segment && a.offset == b.offset; }

}  // namespace

// `what` completes the sentence "Cannot ...", so a phrase for a new place has to start with a
// plain verb. The full stop is added at the end, and the cause should bring none of its own.
std::string FatalIoLine(Place place, const std::string& cause, const std::string& menu,
                        const std::string& workFile, const std::string& workDirectory) {
  // Made before the place is known, since creating, writing and closing the work file all name it
  // in the same words.
  const std::string work =
      "the work file " + workFile + " in " +
      (workDirectory.empty() ? std::string("the current directory") : workDirectory);
  std::string what;
  if (place == kPlaceProbeClose) {
    what = "close the menu " + menu + " after its first look";
  } else if (place == kPlaceOpenMenu) {
    what = "open the menu " + menu + " for reading";
  } else if (place == kPlaceCreateWork) {
    what = "create " + work;
  } else if (place == kPlaceCloseMenu) {
    what = "close the menu " + menu;
  } else if (place == kPlaceCloseWork) {
    what = "sync and close " + work;
  } else if (place == kPlaceReadMenu) {
    what = "read the menu " + menu;
  } else if (place == kPlaceSeekMenu) {
    what = "go back in the menu " + menu + " to copy lines after all";
  } else if (place == kPlaceWriteWork) {
    what = "write " + work;
  } else {
    // A place without a phrase of its own still gives a whole sentence with the menu and the
    // cause, only less exact about the step.
    what = "go on with the menu " + menu;
  }
  return "==> Cannot " + what + ": " + cause + ".";
}

Stop OutOfMemoryStop(const std::string& menu, bool replacing) {
  std::string line = "==> Out of memory.";
  // Asked before the plain case: once the replacement has begun, nobody here can tell which text
  // the menu holds, and "was not modified" could be untrue. RewriteAndReplace sets its hold's
  // `replacing` just before it calls ReplaceMenu. Without a menu name the short line stays,
  // whatever `replacing` says.
  if (!menu.empty() && replacing) {
    line = "==> Out of memory: the run stopped while it replaced " + menu +
           ", which holds its old text or its new one, whole.";
  } else if (!menu.empty()) {
    line = "==> Out of memory: " + menu + " was not modified.";
  }
  return Stop{kErrNoMemory, {line}, Voice::kFatal};
}

// The exit status is the same number that the first line prints, so a script may go by either.
Stop FatalStop(const FatalIoError& e, const std::string& menu, const std::string& workFile,
               const std::string& workDirectory) {
  return Stop{e.code(),
              {FatalMessage(e.code(), e.place()),
               FatalIoLine(e.place(), e.what(), menu, workFile, workDirectory)},
              Voice::kFatal};
}

std::string NumberedShown(const ReportNames& names, const std::string& numbered) {
  // The last ".~" counts, so one inside the backup's own name does no harm. Where there is none,
  // rfind gives npos, which min brings down to the length: substr then yields "" instead of
  // throwing.
  const std::size_t mark = std::min(numbered.rfind(".~"), numbered.size());
  // A number too long for the whole backup name beside it is behind a cut
  // of that name: the report names the file as it is.
  if (mark < names.backupPath.size() - BaseNameStart(names.backupPath)) {
    return JoinPath(DirName(names.backupPath), numbered);
  }
  return names.backupPath + numbered.substr(mark);
}

namespace {

using Kind = ReplaceWarning::Kind;

// What `w.file` holds depends on the kind: a directory for kNotSynced, an attribute's name for
// kAttributeLost, a numbered backup's name for kEarlierNumbered and kOldMenuNumbered. Some kinds
// have no cause to show, so `w.error` is not read for them.
std::string WarningLine(const ReportNames& names, const ReplaceWarning& w) {
  switch (w.kind) {
    case Kind::kNotRemoved:
      return "==> Warning: could not remove " + w.file + ": " + w.error.cause + ".";
    case Kind::kNotSynced:
      return "==> Warning: the new menu " + names.menuPath +
             " may not be on the disk yet: its directory " + w.file +
             " could not be synced: " + w.error.cause + ".";
    case Kind::kAttributeLost:
      // With no attribute to name, the reading itself failed, and the line speaks of them all.
      if (w.file.empty()) {
        return "==> Warning: " + names.menuPath +
               " could not keep its extended attributes, which could not be read: " +
               w.error.cause + ".";
      }
      return "==> Warning: " + names.menuPath + " could not keep its attribute " + w.file + ": " +
             w.error.cause + ".";
    // The count includes the name just replaced: with 3 names, two others remain. A rename changes
    // one directory entry, so other hard links still lead to the old file.
    case Kind::kOtherNames:
      return "==> " + names.menuPath + " had " + std::to_string(w.count) +
             " names; the others still hold the old text.";
    case Kind::kDisplaced:
      return "==> The file another program put in place of " + names.menuPath + " is now kept as " +
             w.file + ": " + w.error.cause + ".";
    case Kind::kOwnerLost:
      return "==> Warning: " + names.menuPath + " could not keep its " + w.file + ": " +
             w.error.cause + ".";
    case Kind::kEarlierMoved:
      return "==> The earlier backup " + names.backupPath + " is now kept as " + w.file + ": " +
             w.error.cause + ".";
    case Kind::kEarlierNumbered:
      return "==> The earlier backup held another text: it is kept as " +
             NumberedShown(names, w.file) + ".";
    case Kind::kLinksCopied:
      return "==> Note: links in " + w.file +
             " give each name a file of its own: the text was copied instead.";
    // Belongs to a pass that changed bytes of the user's: RewriteAndReplace then asks for
    // OldMenu::kKeep, since a backup that stays does not hold this later text.
    case Kind::kOldMenuNumbered:
      return "==> The old menu held bytes the new text does not keep as they were (their case, "
             "their line ends or text after a ^Z): it is kept as " +
             NumberedShown(names, w.file) + ".";
  }
  // Reached for a kind that no case above handles; AddWarnings would still push it, as an empty
  // line.
  return "";
}

void AddWarnings(const ReportNames& names, const ReplaceOutcome& outcome,
                 std::vector<std::string>* report) {
  for (const ReplaceWarning& w : outcome.warnings) report->push_back(WarningLine(names, w));
}

// The cause, behind the failing file where that is not the one the line
// names already.
std::string CauseAt(const ReplaceOutcome& outcome, const std::string& named) {
  // Keeps a name from standing twice in one line. If the line names ACAD.GV$ and that file failed,
  // the bare cause follows; if another file failed, its name comes first. The names are compared
  // exactly, so a difference in case counts as another file.
  if (outcome.file.empty() || outcome.file == named) return outcome.error.cause;
  return outcome.file + ": " + outcome.error.cause;
}

}  // namespace

std::vector<std::string> WarningLines(const ReportNames& names, const ReplaceOutcome& outcome) {
  std::vector<std::string> lines;
  AddWarnings(names, outcome, &lines);
  return lines;
}

// Meant for an outcome whose `replaced` is set; ReplacementReport sends the others to
// ReplaceFailedReport.
std::vector<std::string> SuccessReport(const ReportNames& names, const ReplaceOutcome& outcome) {
  std::vector<std::string> report = {
      "",
      "Menu " + names.menuPath + " was modified successfully.",
      outcome.backupKept
          ? "The backup " + names.backupPath + " is kept: it holds the menu from before GLENTAVOR."
          : "Old menu is renamed to " + names.backupPath,
  };
  AddWarnings(names, outcome, &report);
  return report;
}

// RewriteAndReplace puts Pop10CopyLeftLine behind these. The last line continues the one before
// it, hence four blanks in place of the arrow.
std::vector<std::string> Pop10ExistsReport(const std::string& menuPath) {
  return {
      "",
      "==> POP10 already exists in " + menuPath + "!",
      "==> GLENTAVOR PULL DOWN MENU NOT AVAILABLE.",
      "==> See GV.DOC for instructions on how to access GLENTAVOR through",
      "    the ACAD command line.",
  };
}

std::vector<std::string> ReplaceFailedReport(const ReportNames& names,
                                             const ReplaceOutcome& outcome) {
  std::string what;
  // Most cases leave a sentence without its full stop in `what`, which the common end below
  // completes. The name given to CauseAt has to be the one that the sentence shows already.
  switch (outcome.failedStep) {
    case ReplaceStep::kProtect:
      what = "==> " + names.workFile + " cannot keep the access rules of " + names.menuPath + ": " +
             CauseAt(outcome, names.workFile);
      break;
    case ReplaceStep::kMenuChanged:
      what = "==> " + names.menuPath + " was replaced by another program during the run";
      break;
    case ReplaceStep::kBackup:
      what = "==> Cannot keep the old menu as " + names.backupPath + ": " +
             CauseAt(outcome, names.backupPath);
      break;
    // Returns by itself because its lines are ordered differently: why the run stopped, then the
    // state of the menu, then the names left behind. lost[0] is there in any case, as
    // LockLostLines starts with one line, and `false` fits since the menu was not replaced.
    case ReplaceStep::kLockLost: {
      std::vector<std::string> lost =
          LockLostLines(outcome.lostLock, outcome.loss.cause, outcome.left, names.menuPath, false);
      std::vector<std::string> report = {"", lost[0]};
      report.push_back(outcome.workKept ? NewTextKeptLine(names)
                                        : "==> Menu " + names.menuPath + " was not modified.");
      report.insert(report.end(), lost.begin() + 1, lost.end());
      AddWarnings(names, outcome, &report);
      return report;
    }
    default:
      what = "==> Cannot put the new text in place of " + names.menuPath + ": " +
             CauseAt(outcome, names.menuPath);
      break;
  }
  // `workKept` decides whether the user is told where to find the new text; the menu is unmodified
  // either way.
  std::vector<std::string> report = {
      "",
      what + ".",
      outcome.workKept ? NewTextKeptLine(names)
                       : "==> Menu " + names.menuPath + " was not modified.",
  };
  AddWarnings(names, outcome, &report);
  return report;
}

std::string NewTextKeptLine(const ReportNames& names) {
  return "==> Menu " + names.menuPath + " was not modified; its new text is kept in " +
         names.workFile + ".";
}

// Gives one line, or two where names were left. A failed replacement puts the menu's state between
// them, while ReplacementReport appends them as they are, with `replaced` true.
std::vector<std::string> LockLostLines(const std::string& lockFile, const std::string& cause,
                                       const std::vector<std::string>& left,
                                       const std::string& menu, bool replaced) {
  std::vector<std::string> lines = {
      "==> The run no longer holds its lock file " + lockFile + ": " + cause +
      "; it changed nothing more" +
      (replaced ? " after the new text took the place of " + menu : std::string()) + "."};
  if (!left.empty()) {
    std::string names;
    // The comma goes before a name once the list has something in it: "a" and "b" become "a, b",
    // and a single name gets none.
    for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
    lines.push_back("==> It left these names of its own as they were: " + names + ".");
  }
  return lines;
}

std::vector<std::string> AlreadyInstalledReport(const std::string& menuName,
                                                const std::string& prefix) {
  return {"", "==> Menu " + menuName + " already holds the GLENTAVOR menu for " + prefix +
                  "; nothing was changed."};
}

// Goes out with kExitModified, the status of a removal that succeeded, so removing twice is no
// error. OwnPop10NotRemovedReport goes with kExitPop10Exists instead.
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
  // `putBack` and `backupKept` vary independently: the backup's bytes can go back while the old
  // menu becomes the new backup, which the renaming line further down then tells. `putBackFrom`
  // names a numbered backup where the bytes came from one.
  if (putBack) {
    report.push_back(names.menuPath +
                     " is as it was before GLENTAVOR again: the text of its backup " +
                     (putBackFrom.empty() ? backup : putBackFrom) +
                     (outcome.backupKept ? ", which is kept." : "."));
  } else if (outcome.backupKept) {
    // An unread backup was not compared, so the line may not claim that changes were made since.
    // The std::string in the middle is needed because two literals cannot be joined with +.
    report.push_back((backupUnread.empty() ? "Changes made since GLENTAVOR came in are kept"
                                           : "Its other lines are kept") +
                     std::string("; the backup ") + backup + " is kept as it was.");
  }
  if (!outcome.backupKept) report.push_back("Old menu is renamed to " + backup);
  // Can follow even a text put back: where the usual backup could not be read, LookBeforeRemoval
  // may still have found the original in a numbered one.
  if (!backupUnread.empty()) {
    report.push_back("==> Warning: could not read the backup " + backup +
                     " to compare: " + backupUnread + ".");
  }
  std::vector<std::string> warnings = WarningLines(names, outcome);
  report.insert(report.end(), warnings.begin(), warnings.end());
  return report;
}

// True only where the old menu did become the backup, so ReplacementReport adds it when own lines
// were found and `backupKept` is not set.
std::string OwnLinesNote(const std::string& menuName) {
  return "==> The GLENTAVOR menu in " + menuName +
         " held lines that are not GLENTAVOR's: the old menu, with them, is the backup now.";
}

std::vector<std::string> PrefixNote(const std::string& typed, const std::string& written) {
  // An empty list lets the caller append the result without asking. A single backslash is enough
  // for the note: c:\cad typed gives one that shows C:/CAD as written.
  if (typed.find('\\') == std::string::npos) return {};
  return {"==> Note: the GLENTAVOR directory " + typed + " is written as " + written +
          ", since ACAD reads a backslash in a menu macro as a pause."};
}

// Differs from NewTextKeptLine in that no replacement was tried. The work file has been synced and
// closed by the time the run adds this line.
std::string Pop10CopyLeftLine(const ReportNames& names) {
  return "==> Menu " + names.menuPath + " was not modified; its upper-cased copy is left in " +
         names.workFile + ".";
}

}  // namespace gv
