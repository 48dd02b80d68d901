#include "driver/check.h"

#include "driver/check_lines.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/swapped_arguments.h"
#include "menu/block_state.h"
#include "platform/path.h"

namespace gv {

namespace {

int StatusOf(BlockState state) {
  switch (state) {
    case BlockState::kInstalled:
      return kExitModified;
    case BlockState::kOwnPop10:
      return kExitPop10Exists;
    default:
      return kExitWouldChange;
  }
}

// The check's one line, for scripts, on standard output.
Stop Answer(std::string line, int status) {
  return Stop{status, {std::move(line)}, Voice::kAnswer};
}

// Opens the menu for the check, with no lock: on POSIX a run only ever
// renames a new file onto the menu, and on Windows the check shares the
// file for everything, so a run is never refused. The open file is the old
// text or the new one, whole. A menu that no run could update is not
// opened: `*unwritable` says why.
Step OpenForCheck(FileSystem& fs, const Request& request, RunHold* hold, SysError* unwritable) {
  // A name that leads to another file at every look is one that somebody
  // keeps changing: a few looks, then it is busy.
  constexpr int kLooks = 4;
  for (int look = 0; look < kLooks; ++look) {
    Step step = FindMenu(fs, request.menuPath, request.shown, MenuUse::kRead, hold, unwritable);
    if (step) return WithSwappedHint(fs, request, std::move(*step));
    if (unwritable->Failed()) return step;
    bool changed = false;
    step = LookAtMenu(request.shown, MenuUse::kRead, hold, &changed);
    if (step || !changed) return step;
  }
  throw FatalIoError(kErrBusy, kPlaceOpenMenu, CauseOf(kErrBusy));
}

// The lock file a run takes in `dir` (its lock covers the directory), as a
// run would meet it, judged on what a look at its name shows: nothing is
// opened, locked or written. A link or anything but a regular file there
// stops a run (5); a file of another account that this one may not open for
// writing, in a sticky directory where it may not replace it either, is one
// that no run of this account can take, and a run waits for it until it
// gives up (154). Where the look cannot tell (a group's or an access list's
// rights, a look that fails), the run finds out.
SysError LockFileRefusal(const FileSystem& fs, Directory& dir, const std::string& shown,
                         std::string* what) {
  const std::string name = WithSuffix(kWorkFileName, kLockFileSuffix);
  *what = "take the lock file " + name + " in " + shown;
  FileInfo lock;
  if (dir.Stat(name, &lock).Failed()) return SysError::None();
  if (lock.symlink) return SysError::Of(kErrAccessDenied, "a symbolic link, not a lock file");
  if (!lock.regular) {
    return SysError::Of(kErrAccessDenied, "not a regular file, so not a lock file");
  }
  FileInfo held;
  if (fs.IsSuperUser() || lock.owner == fs.CurrentUser() || dir.Info(&held).Failed()) {
    return SysError::None();
  }
  constexpr std::uint32_t kOthersMayWrite = 0022;
  constexpr std::uint32_t kSticky = 01000;
  const bool mayOpen = (lock.mode & kOthersMayWrite) != 0;
  const bool mayReplace = (held.mode & kSticky) == 0 || held.owner == fs.CurrentUser();
  if (mayOpen || mayReplace) return SysError::None();
  return SysError::Of(kErrBusy, "it is " + fs.OwnerName(lock.owner) +
                                    "'s, and this account may neither open nor replace it");
}

// Where a run would change the menu: whether it could. A check that said
// "a run would change" of a menu no run can write would have a script run
// it at every login, and a deployment tool for ever; the run's own status
// stops them. Judged on what the check holds, the menu open for reading
// and the directories, never on the name again; what the run needs first
// is judged first: the menu, its directory, the current directory (the
// work file's), the lock files of both.
Stop AnswerWouldChange(FileSystem& fs, const Request& request, const MenuScan& scan,
                       RunHold& hold) {
  const std::string& menu = request.shown;
  auto unwritable = [&](const std::string& what, const SysError& why) {
    return Answer(UnwritableLine(menu, request.prefix, scan, what, why), why.code);
  };
  SysError why = hold.menu.file->MayWrite();
  if (why.Failed()) return unwritable("open " + menu + " for update", why);
  Directory& menuDir = *hold.menuName.dir;
  why = menuDir.MayWrite();
  if (why.Failed()) return unwritable("make or replace files in the directory of " + menu, why);
  if (!hold.workDir) ThrowIfFailed(fs.OpenCurrentDirectory(&hold.workDir), kPlaceCreateWork);
  Directory& workDir = *hold.workDir;
  std::string current = fs.CurrentDirectory();
  if (current.empty()) current = "the current directory";
  why = workDir.MayWrite();
  if (why.Failed()) {
    return unwritable("make the work file " + std::string(kWorkFileName) + " in " + current, why);
  }
  std::string what;
  why = LockFileRefusal(fs, workDir, current, &what);
  if (!why.Failed()) why = LockFileRefusal(fs, menuDir, hold.menuName.where, &what);
  if (why.Failed()) return unwritable(what, why);
  return Answer(CheckLine(menu, request.prefix, scan), kExitWouldChange);
}

}  // namespace

Stop CheckMenu(FileSystem& fs, const Request& request, RunHold* hold) {
  SysError unwritable;
  Step step = OpenForCheck(fs, request, hold, &unwritable);
  if (step) return *step;
  if (unwritable.Failed())
    return Answer(UnwritableLine(request.shown, unwritable), unwritable.code);
  MenuScan scan = ScanMenu(*hold->menu.file, hold->menu.info.size, request.prefix);
  const int status = StatusOf(scan.state);
  if (status == kExitWouldChange) return AnswerWouldChange(fs, request, scan, *hold);
  return Answer(CheckLine(request.shown, request.prefix, scan), status);
}

Stop CheckFailed(const FatalIoError& e, const Request& request) {
  Place place = e.place();
  if (place.segment == kPlaceOpenMenu.segment && place.offset == kPlaceOpenMenu.offset) {
    // A menu this run may not even read, no run of its can update.
    if (e.code() == kErrAccessDenied) {
      return Answer(UnwritableLine(request.shown, SysError::Of(e.code(), e.what())), e.code());
    }
    return Refused(e.code(), CannotOpenForLine(request.shown, "reading", e.what()));
  }
  return FatalStop(e, request.shown, "", "");
}

}  // namespace gv
