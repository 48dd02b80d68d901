// The lines the steps of a run say before it writes anything: why it will
// not go on with the names it was given, and that it waits for other runs.
// The reports a run ends with once it has worked on the menu are in
// reports.h; --check's lines in check_lines.h.
#ifndef GVMENU_DRIVER_MESSAGES_H_
#define GVMENU_DRIVER_MESSAGES_H_

#include <string>
#include <vector>

#include "replace/leftovers.h"

namespace gv {

// The options of the command line.
std::string UnknownOptionLine(const std::string& option);
// Two options that each ask for another mode.
std::string TwoModesLine(const std::string& first, const std::string& second);

// An argument the system could not give in UTF-8 exactly.
std::string MenuNameInexactLine();
std::string PrefixInexactLine();

// A GLENTAVOR directory that cannot work in the block's macros (the rules
// that tell which are in glentavor_directory.cc): each line names the
// directory as typed and says what to give instead.
std::string PrefixEmptyLine();
std::string PrefixLineBreakLine();
std::string PrefixControlLine(const std::string& typed);
std::string PrefixOnlySeparatorLine(const std::string& typed);
// How one of the tool's options is typed; "" for a word that is none.
std::string OptionUsage(const std::string& option);
std::string OptionForPrefixLine(const std::string& typed, const std::string& usage);
std::string PrefixLikeAnOptionLine(const std::string& typed);
// A double quote that cmd left at the end of `meant`, the directory as it
// was typed between the quotes; `advice` is how to type it instead.
std::string PrefixQuoteLeftByCmdLine(const std::string& typed, const std::string& meant,
                                     const std::string& advice);
std::string PrefixQuoteLine(const std::string& typed);
std::string PrefixSemicolonLine(const std::string& typed);
std::string PrefixBlankLine(const std::string& typed);

// The menu's name, and what was found at it.
// A menu that is not there, where the GLENTAVOR directory typed names a
// file; `command` is the run's command up to its operands.
std::string ArgumentsSwappedLine(const std::string& command, const std::string& menu,
                                 const std::string& typedPrefix);
std::string CannotOpenLine(const std::string& shown, const std::string& cause);
std::string CannotOpenForLine(const std::string& shown, const std::string& how,
                              const std::string& cause);
// A link the walk would not follow: `refusal` says why; `owner` is the
// account whose say the link is, or "" where it is one that nobody vouches
// for.
std::string UntrustedLinkLine(const std::string& link, const std::string& refusal);
std::string UntrustedLinkLine(const std::string& link, bool inTheirDirectory,
                              const std::string& owner, const std::string& refusal);

// Names that clash with the menu's.
std::string MenuIsTheWorkFileLine(const std::string& shown, const std::string& workFile);
std::string MenuIsItsOwnBackupLine(const std::string& shown, const std::string& backup);
// `toTheMenu`: a name that cannot be told from a link, since it is the very
// file of the menu.
std::string BackupIsALinkLine(const std::string& backup, bool toTheMenu, const std::string& shown);
std::string BackupIsNoRegularFileLine(const std::string& backup);
// The backup found under `found`, a name that differs from `expected` only
// in case, and used as the menu's.
std::string BackupInAnotherCaseLine(const std::string& found, const std::string& expected);

// The lock files of the run, and the waits for other runs.
std::string WaitingLine(const std::string& shown);
std::string GaveUpWaitingLine(const std::string& shown, const std::string& cause);
std::string LockFileOwnerLine(const std::string& lockFile, const std::string& owner,
                              const std::string& superUser);
// Some who may write the directory cannot open the lock file this run
// made there.
std::string LockedOutLine(const std::string& lockFile, const std::string& cause);
// Whose run the record in a lock file names: the last that took it.
std::string LockHolderLine(const std::string& lockFile, const std::string& pid,
                           const std::string& host);
std::string CannotLockLine(const std::string& lockFile, const std::string& shown,
                           const std::string& cause);

// The work file an earlier run left, and the one this run makes.
std::string LeftoverNotRegularLine(const std::string& workFile);
std::string LeftoverOfAnotherLine(const std::string& workFile, const std::string& owner);
std::string CannotRemoveLeftoverLine(const std::string& workFile, const std::string& owner,
                                     const std::string& cause);
std::string GaveUpCreatingLine(const std::string& workFile, const std::string& cause);
// The temporary names that runs cut short left beside the menu, in `dir`:
// one line for those removed, one for each kept.
std::vector<std::string> LeftoverLines(const std::vector<Leftover>& found, const std::string& dir,
                                       bool upper);

}  // namespace gv

#endif  // GVMENU_DRIVER_MESSAGES_H_
