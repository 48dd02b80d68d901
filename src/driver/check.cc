#include "driver/check.h"

#include "driver/check_lines.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/swapped_arguments.h"
#include "menu/block_state.h"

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

// Where a run would change the menu: whether it could. A check that said
// "a run would change" of a menu no run can write would have a script run
// it at every login, and a deployment tool for ever; the run's own status
// stops them. Judged on what the check holds, the menu open for reading
// and its directory, never on the name again.
Stop AnswerWouldChange(const Request& request, const MenuScan& scan, RunHold& hold) {
  SysError why = hold.menu.file->MayWrite();
  bool inDirectory = false;
  if (!why.Failed()) {
    why = hold.menuName.dir->MayWrite();
    inDirectory = why.Failed();
  }
  if (why.Failed()) {
    return Answer(UnwritableLine(request.shown, request.prefix, scan, why, inDirectory), why.code);
  }
  return Answer(CheckLine(request.shown, request.prefix, scan), kExitWouldChange);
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
  if (status == kExitWouldChange) return AnswerWouldChange(request, scan, *hold);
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
