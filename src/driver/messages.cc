/*
 * Turns names, causes and other details the caller has already worked out into finished English
 * text. Nothing here tests a name, touches a file or prints: the caller picks the function that
 * fits the case, and must put out the result itself, since no line end is added. Arguments go in
 * exactly as given, so a cause must come without its own full stop. The refusals that quote the
 * typed GLENTAVOR directory mostly share PrefixRefusedLine, and LeftoverLines alone works through
 * a list and may return several lines or none.
 */
#include "driver/messages.h"

#include "menu/menu_text.h"
#include "platform/path.h"
#include "platform/system.h"

namespace gv {

// The options are spelled out by hand here and again in OptionUsage: a new option has to go into
// both, or this line will deny one that works.
std::string UnknownOptionLine(const std::string& option) {
  return "==> unknown option " + option +
         ": the options are --check, --remove, --help and "
         "--version, and -- ends them.";
}

std::string TwoModesLine(const std::string& first, const std::string& second) {
  return "==> " + first + " and " + second + " cannot be given together: give one of them.";
}

// Takes no argument, since a lone surrogate has no valid UTF-8 form and the name could not be
// shown as it was typed.
std::string MenuNameInexactLine() {
  return "==> The menu file name is not valid Unicode (it holds a lone surrogate), so it cannot "
         "name a file exactly.";
}

std::string PrefixInexactLine() {
  return "==> The GLENTAVOR directory is not valid Unicode (it holds a lone surrogate), so it "
         "cannot be written into the menu as given.";
}

std::string PrefixEmptyLine() {
  return "==> The GLENTAVOR directory is empty: give the drive or directory of the GLENTAVOR "
         "files, such as c:/cad.";
}

// Does not show the directory, unlike its neighbours: a line break echoed from it would split the
// message.
std::string PrefixLineBreakLine() {
  return "==> The GLENTAVOR directory must not contain a line break or a ^Z character.";
}

namespace {

// Puts nothing between `typed` and `why`, so `why` must begin with its own blank and bring the
// full stop at the end.
std::string PrefixRefusedLine(const std::string& typed, const std::string& why) {
  return "==> The GLENTAVOR directory " + typed + why;
}

}  // namespace

std::string PrefixControlLine(const std::string& typed) {
  return PrefixRefusedLine(typed,
                           " holds a control character, which has no place in a menu macro: give "
                           "it as the drawing program takes it, such as c:/cad.");
}

std::string PrefixOnlySeparatorLine(const std::string& typed) {
  return PrefixRefusedLine(typed,
                           " is only a separator: give the drive or directory of the GLENTAVOR "
                           "files, such as c: or c:/cad.");
}

// The match is exact, case included. The "" for other words must be tested before the result goes
// to OptionForPrefixLine, which would otherwise end in "as in .".
std::string OptionUsage(const std::string& option) {
  if (option == "--check") return "gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY";
  if (option == "--remove") return "gvmenu --remove MENU-FILE";
  if (option == "--help" || option == "--version") return "gvmenu " + option;
  return "";
}

std::string OptionForPrefixLine(const std::string& typed, const std::string& usage) {
  return "==> " + typed + " stands where the GLENTAVOR directory goes: options come first, " +
         "as in " + usage + ".";
}

// Needs no usage, so it also suits words that OptionUsage does not know. A directory typed as -cad
// is advised as ./-cad, the same directory without the leading "-".
std::string PrefixLikeAnOptionLine(const std::string& typed) {
  return PrefixRefusedLine(typed,
                           " begins with \"-\", as an option does: options come first (more: "
                           "gvmenu --help); give a directory that begins with \"-\" as ./" +
                               typed + ".");
}

// `meant` comes without the last backslash, which is added here. With `meant` c:\my cad the line
// shows "c:\my cad\" as what was typed, while `typed` is c:\my cad" with the quote taken into the
// name.
std::string PrefixQuoteLeftByCmdLine(const std::string& typed, const std::string& meant,
                                     const std::string& advice) {
  return "==> The GLENTAVOR directory " + typed + " ends in a double quote: typed as \"" + meant +
         "\\\", the backslash before the closing quote makes the quote part of the name. Type it "
         "as " +
         advice + ".";
}

std::string PrefixQuoteLine(const std::string& typed) {
  return PrefixRefusedLine(typed,
                           " holds a double quote, which would end the file name in the menu's "
                           "load lines: give it without one.");
}

std::string PrefixSemicolonLine(const std::string& typed) {
  return PrefixRefusedLine(typed,
                           " holds a semicolon, which ACAD reads as Enter in a menu macro: give "
                           "one directory, without semicolons.");
}

// WithoutBlanksAdvice supplies the end of the sentence, so its text must read on after "give it"
// and carry no full stop.
std::string PrefixBlankLine(const std::string& typed) {
  return PrefixRefusedLine(typed, std::string(" holds a blank, which ACAD reads as Enter in a "
                                              "menu macro: give it ") +
                                      WithoutBlanksAdvice() + ".");
}

// `command` must end in a blank, as none is added after it. The operands are printed in the
// opposite order to the one typed: with "gvmenu ", menu c:/cad and prefix acad.mnu it advises
// gvmenu acad.mnu c:/cad.
std::string ArgumentsSwappedLine(const std::string& command, const std::string& menu,
                                 const std::string& typedPrefix) {
  return "==> " + typedPrefix +
         " is a file: the arguments may be swapped. The menu file comes "
         "first, as in " +
         command + typedPrefix + " " + menu + ".";
}

std::string CannotOpenLine(const std::string& shown, const std::string& cause) {
  return "==> Cannot open " + shown + ": " + cause + ".";
}

std::string CannotOpenForLine(const std::string& shown, const std::string& how,
                              const std::string& cause) {
  return "==> Cannot open " + shown + " for " + how + ": " + cause + ".";
}

// `refusal` has no fallback here, unlike in the overload with an owner: an empty one would leave
// the sentence without its reason.
std::string UntrustedLinkLine(const std::string& link, const std::string& refusal) {
  return "==> " + link + " is a symbolic link " + refusal + ": give the file's own name.";
}

// An empty `refusal` stands for the plain case of a link to somebody else's file. With owner ann,
// not in her directory and no refusal, it reads "is a symbolic link of ann to a file that is not
// theirs".
std::string UntrustedLinkLine(const std::string& link, bool inTheirDirectory,
                              const std::string& owner, const std::string& refusal) {
  const std::string whose = (inTheirDirectory ? "in the directory of " : "of ") + owner;
  const std::string why = refusal.empty() ? "to a file that is not theirs" : refusal;
  return "==> " + link + " is a symbolic link " + whose + " " + why + ": give the file's own name.";
}

std::string MenuIsTheWorkFileLine(const std::string& shown, const std::string& workFile) {
  return "==> " + shown + " is the work file " + workFile +
         " itself: move or rename the menu first.";
}

std::string MenuIsItsOwnBackupLine(const std::string& shown, const std::string& backup) {
  return "==> " + shown + " would be its own backup " + backup + ": rename the menu first.";
}

// `shown` is used only where `toTheMenu` is true.
std::string BackupIsALinkLine(const std::string& backup, bool toTheMenu, const std::string& shown) {
  return "==> The backup " + backup + " is a symbolic link" +
         (toTheMenu ? " to the menu " + shown : "") +
         ": it could not keep the old text. Remove it first.";
}

std::string BackupIsNoRegularFileLine(const std::string& backup) {
  return "==> The backup name " + backup + " is not a regular file: remove or rename it first.";
}

std::string WaitingLine(const std::string& shown) {
  return "==> Waiting for " + shown + ", which another run is using.";
}

std::string GaveUpWaitingLine(const std::string& shown, const std::string& cause) {
  return "==> Gave up waiting for " + shown + ": " + cause + ".";
}

// Names the super-user once where the lock file is already theirs: owner ann gives "ann or root
// can remove it", owner root just "root can remove it".
std::string LockFileOwnerLine(const std::string& lockFile, const std::string& owner,
                              const std::string& superUser) {
  return "==> Its lock file " + lockFile + " belongs to " + owner + "; if no run is going on, " +
         (owner == superUser ? owner : owner + " or " + superUser) + " can remove it.";
}

std::string LockedOutLine(const std::string& lockFile, const std::string& cause) {
  return "==> Some who may write beside the lock file " + lockFile + " cannot open it: " + cause +
         "; their runs wait for this one's as for another user's.";
}

std::string LockHolderLine(const std::string& lockFile, const std::string& pid,
                           const std::string& host) {
  return "==> Its lock file " + lockFile + " was last taken by process " + pid + " on " + host +
         ".";
}

std::string CannotLockLine(const std::string& lockFile, const std::string& shown,
                           const std::string& cause) {
  return "==> Cannot take the lock file " + lockFile + " for " + shown + ": " + cause + ".";
}

std::string LeftoverNotRegularLine(const std::string& workFile) {
  return "==> " + workFile + " is not a regular file: the work file must be one. Remove it first.";
}

std::string LeftoverOfAnotherLine(const std::string& workFile, const std::string& owner) {
  return "==> " + workFile + " belongs to " + owner + ", whose run left it: remove it first.";
}

std::string CannotRemoveLeftoverLine(const std::string& workFile, const std::string& owner,
                                     const std::string& cause) {
  return "==> Cannot remove the work file " + workFile + " that a run before left (" + owner +
         "'s): " + cause + ".";
}

std::string GaveUpCreatingLine(const std::string& workFile, const std::string& cause) {
  return "==> Gave up creating " + workFile + ": " + cause + ".";
}

// Removed names are gathered into one sentence, while each failure gets its own warning in the
// order of `found`. An empty `found` gives no lines. `upper` changes only the text shown,
// directory included, never the entry's own name.
std::vector<std::string> LeftoverLines(const std::vector<Leftover>& found, const std::string& dir,
                                       bool upper) {
  std::vector<std::string> removed;
  std::vector<std::string> lines;
  for (const Leftover& each : found) {
    std::string shown = JoinPath(dir, each.name);
    if (upper) shown = UpperText(shown);
    if (!each.error.Failed()) {
      removed.push_back(shown);
    } else {
      lines.push_back("==> Warning: " + shown +
                      ", which a run cut short left, is kept: " + each.error.cause + ".");
    }
  }
  // Also guards removed[0] below, which needs at least one name.
  if (removed.empty()) return lines;
  std::string names = removed[0];
  for (std::size_t i = 1; i < removed.size(); ++i) {
    // Only the last name is joined with "and": for a, b, c, i = 1 adds ", b" and i = 2 adds " and
    // c", giving "a, b and c". A single name never enters the loop.
    names += (i + 1 == removed.size() ? " and " : ", ") + removed[i];
  }
  // Put in front of the warnings although built after them, because the full list of removed names
  // is known only once the loop is over.
  lines.insert(lines.begin(), "Removed " + names + ", which " +
                                  (removed.size() == 1 ? "a run" : "runs") + " cut short left.");
  return lines;
}

// The text names `expected` first although it is the second parameter; both are strings, so
// swapped arguments would compile and report the wrong file as missing.
std::string BackupInAnotherCaseLine(const std::string& found, const std::string& expected) {
  return "==> No " + expected + " beside the menu, but " + found +
         ", which differs from it only in case (a run where names ignore case made it): it is "
         "the menu's backup.";
}

}  // namespace gv
