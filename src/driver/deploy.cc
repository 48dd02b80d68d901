#include "driver/deploy.h"

#include <array>
#include <chrono>
#include <vector>

#include "driver/backup_name.h"
#include "driver/deploy_reports.h"
#include "driver/driver.h"
#include "driver/glentavor_directory.h"
#include "menu/block_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/remove_blocks.h"
#include "platform/path.h"
#include "replace/earlier_backups.h"

namespace gv {

namespace {

int Say(Console& console, const std::vector<std::string>& lines, int status) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(line)) return kExitInterrupted;
  }
  return status;
}

int StatusOf(BlockState state) {
  switch (state) {
    case BlockState::kHeld:
      return kExitModified;
    case BlockState::kOwnPop10:
      return kExitPop10Exists;
    default:
      return kExitWouldChange;
  }
}

// Opens the menu for the check, with no turn: on POSIX a run only ever
// renames a new file onto the menu, and on Windows the check shares the
// file for everything, so a run is never refused. The open file is the old
// text or the new one, whole. A menu that no run could update is not
// opened: `*unfit` says why.
int OpenForCheck(FileSystem& fs, Console& console, const std::string& menuPath,
                 const std::string& shown, RunHold* hold, SysError* unfit) {
  // A name that leads to another file at every look is one that somebody
  // keeps changing: a few looks, then it is busy.
  constexpr int kLooks = 4;
  for (int look = 0; look < kLooks; ++look) {
    int taken = FindMenu(fs, console, menuPath, shown, MenuUse::kRead, hold, unfit);
    if (taken != kTaken || unfit->Failed()) return taken;
    bool changed = false;
    taken = LookAtMenu(console, shown, MenuUse::kRead, hold, &changed);
    if (taken != kTaken || !changed) return taken;
  }
  throw FatalIoError(kErrBusy, kPlaceOpenMenu, CauseOf(kErrBusy));
}

// The check's one line, for scripts, on standard output.
int Answer(Console& console, const std::string& line, int status) {
  console.WriteNative(line);
  return console.CheckBreak() ? status : kExitInterrupted;
}

// Where a run would change the menu: whether it could. A check that said
// "a run would change" of a menu no run can write would have a script run
// it at every login, and a deployment tool for ever; the run's own status
// stops them. Judged on what the check holds, the menu open for reading
// and its directory, never on the name again.
int AnswerWouldChange(Console& console, const std::string& shown, const std::string& prefix,
                      const MenuScan& scan, RunHold& hold) {
  SysError why = hold.menu.file->MayWrite();
  bool inDirectory = false;
  if (!why.Failed()) {
    why = hold.menuName.dir->MayWrite();
    inDirectory = why.Failed();
  }
  if (why.Failed()) {
    return Answer(console, UnwritableLine(shown, prefix, scan, why, inDirectory), why.code);
  }
  return Answer(console, CheckLine(shown, prefix, scan), kExitWouldChange);
}

// Copies the backup's bytes into the empty work file. Where the backup
// cannot be read whole, the work file is emptied again and the answer says
// why.
SysError CopyBackup(File& backup, File& work) {
  std::array<unsigned char, std::size_t{64} * 1024> buffer;
  SysError e = backup.Seek(0);
  while (!e.Failed()) {
    std::size_t got = 0;
    e = backup.Read(buffer.data(), buffer.size(), &got);
    if (!e.Failed() && got == 0) return e;
    if (!e.Failed()) ThrowIfFailed(work.Write(buffer.data(), got), kPlaceWriteWork);
  }
  ThrowIfFailed(work.Truncate(), kPlaceWriteWork);
  return e;
}

// The backup `name` beside the held menu, open, where it is one that can be
// read. Its name is never followed: a link there could lead to any file the
// run may read. Only a file of one name that belongs to the menu's owner,
// its directory's owner or this run's user can be a backup a run made: a
// second name is one somebody may have given a file she may not read, and
// anybody else's file is not one she could have put back herself.
SysError OpenBackup(FileSystem& fs, const RunHold& hold, const std::string& name,
                    std::unique_ptr<File>* backup) {
  SysError e = hold.menuName.dir->OpenRead(name, backup);
  FileInfo info;
  if (!e.Failed()) e = (*backup)->Info(&info);
  if (!e.Failed() && !info.regular) e = SysError::Of(kErrAccessDenied, "not a regular file");
  if (!e.Failed() && info.links > 1) {
    e = SysError::Of(kErrAccessDenied, "it has other names, which may be anybody's");
  }
  // A run gives the backup the menu's owner where it may (root always can);
  // a colleague's run keeps its own, and the menu may be a colleague's now.
  const std::uint32_t runner = fs.CurrentUser();
  FileInfo dir;
  if (!e.Failed() && info.owner != hold.menu.info.owner && (info.owner != runner || runner == 0) &&
      (hold.menuName.dir->Info(&dir).Failed() || info.owner != dir.owner)) {
    e = SysError::Of(kErrAccessDenied, "it belongs to " + fs.OwnerName(info.owner) +
                                           ", who owns neither the menu nor its directory");
  }
  if (e.code == kErrSymlinkLoop) e = SysError::Of(kErrAccessDenied, "a symbolic link");
  if (e.Failed()) backup->reset();
  return e;
}

// Where the backup does not hold the menu from before GLENTAVOR, the
// newest numbered backup that does (an earlier backup another menu of the
// same backup name moved aside) is the one whose bytes go back.
void FindNumberedOriginal(FileSystem& fs, const RunHold& hold, const ReportNames& names,
                          RemovalPlan* plan) {
  std::vector<std::string> numbered;
  if (NumberedBackups(*hold.menuName.dir, hold.backupEntry, &numbered).Failed()) return;
  for (const std::string& name : numbered) {
    std::unique_ptr<File> candidate;
    if (OpenBackup(fs, hold, name, &candidate).Failed()) continue;
    MenuScan scan = ScanMenu(*hold.menu.file, hold.menu.info.size, "", candidate.get());
    if (scan.removalIsBackup) {
      plan->backup = std::move(candidate);
      plan->putBackFrom = NumberedShown(names, name);
      return;
    }
  }
}

}  // namespace

int CheckMenu(FileSystem& fs, Console& console, const std::string& menuArg,
              const std::string& prefixArg) {
  std::string refused = PrefixRefusal(prefixArg);
  if (!refused.empty()) return Say(console, {refused}, kExitUsage);
  const std::string prefix = UpperText(PrefixAsWritten(prefixArg));
  // Worked on under the name as typed, and shown as the reports show it.
  const std::string& menuPath = menuArg;
  const std::string shown = fs.NamesIgnoreCase() ? UpperText(menuArg) : menuArg;
  RunHold hold;
  try {
    SysError unfit;
    int taken = OpenForCheck(fs, console, menuPath, shown, &hold, &unfit);
    if (taken != kTaken) return taken;
    if (unfit.Failed()) return Answer(console, UnwritableLine(shown, unfit), unfit.code);
    MenuScan scan = ScanMenu(*hold.menu.file, hold.menu.info.size, prefix);
    const int status = StatusOf(scan.state);
    if (status == kExitWouldChange) return AnswerWouldChange(console, shown, prefix, scan, hold);
    return Answer(console, CheckLine(shown, prefix, scan), status);
  } catch (const FatalIoError& e) {
    Place place = e.place();
    if (place.segment == kPlaceOpenMenu.segment && place.offset == kPlaceOpenMenu.offset) {
      // A menu this run may not even read, no run of its can update.
      if (e.code() == kErrAccessDenied) {
        return Answer(console, UnwritableLine(shown, SysError::Of(e.code(), e.what())), e.code());
      }
      return Say(console, {"==> Cannot open " + shown + " for reading: " + e.what() + "."},
                 e.code());
    }
    console.WriteRaw(FatalMessage(e.code(), place));
    console.WriteRaw(FatalIoLine(place, e.what(), shown, "", ""));
    return e.code();
  }
}

int SettleWithoutTurns(Console& console, const std::string& shown, RunHold& hold,
                       const RunState& state) {
  MenuScan scan = ScanMenu(*hold.menu.file, hold.menu.info.size, state.pathPrefix);
  if (scan.state != BlockState::kHeld) return kTaken;
  // A work file that a run before left goes, which needs the turns.
  FileInfo left;
  SysError e = hold.workDir->Stat(BaseName(kWorkFileName), &left);
  if (e.code != kErrFileNotFound) return kTaken;
  std::vector<std::string> report = AlreadyHeldReport(shown, state.pathPrefix);
  std::vector<std::string> note = PrefixNote(state.pathPrefix);
  report.insert(report.end(), note.begin(), note.end());
  return Say(console, report, kExitModified);
}

int SettleBeforeWorkFile(FileSystem& fs, Console& console, const ReportNames& names, RunHold& hold,
                         RunState& state, RemovalPlan* plan) {
  File& menu = *hold.menu.file;
  if (!state.removing) {
    MenuScan scan = ScanMenu(menu, hold.menu.info.size, state.pathPrefix);
    state.ownLinesInBlocks = scan.ownLinesInBlocks;
    if (scan.state != BlockState::kHeld) return TakeBackupTurn(fs, console, names.menuPath, &hold);
    std::vector<std::string> report = AlreadyHeldReport(names.menuPath, state.pathPrefix);
    std::vector<std::string> note = PrefixNote(state.pathPrefix);
    report.insert(report.end(), note.begin(), note.end());
    return Say(console, report, kExitModified);
  }
  // Under the backup's turn no run changes the backup meanwhile.
  int taken = TakeBackupTurn(fs, console, names.menuPath, &hold);
  if (taken != kTaken) return taken;
  SysError e = OpenBackup(fs, hold, hold.backupEntry, &plan->backup);
  if (e.Failed() && e.code != kErrFileNotFound) plan->backupUnread = e.cause;
  MenuScan scan = ScanMenu(menu, hold.menu.info.size, "", plan->backup.get());
  if (!scan.backupUnread.empty()) plan->backupUnread = scan.backupUnread;
  switch (scan.state) {
    case BlockState::kNoBlock:
      return Say(console, NothingToRemoveReport(names.menuPath), kExitModified);
    case BlockState::kOwnPop10:
      return Say(console, OwnPop10NotRemovedReport(names.menuPath), kExitPop10Exists);
    default:
      break;
  }
  state.blockReplaced = true;
  state.ownLinesInBlocks = scan.ownLinesInBlocks;
  if (!plan->backup || !scan.removalIsBackup) {
    plan->backup.reset();
    FindNumberedOriginal(fs, hold, names, plan);
  }
  plan->putBackupBack = plan->backup != nullptr;
  // Windows renames no file that is open: the replacement may have to move
  // the backup.
  if (!plan->putBackupBack) plan->backup.reset();
  return kTaken;
}

std::vector<std::string> ReplacedReport(const ReportNames& names, const ReplaceOutcome& outcome,
                                        const RunState& state, const RemovalPlan& plan) {
  std::vector<std::string> report =
      state.removing ? RemovedReport(names, outcome, plan.putBackupBack, plan.backupUnread,
                                     plan.putBackFrom)
                     : SuccessReport(names, outcome);
  if (state.ownLinesInBlocks && !outcome.backupKept) {
    report.push_back(OwnLinesNote(names.menuPath));
  }
  return report;
}

void WriteRemoval(File& menu, File& work, std::uint64_t menuSize, RemovalPlan* plan) {
  if (plan->putBackupBack) {
    SysError e = CopyBackup(*plan->backup, work);
    plan->backup.reset();
    if (!e.Failed()) return;
    plan->putBackupBack = false;
    plan->backupUnread = e.cause;
  }
  std::size_t size = PassBufferSize(menuSize);
  LineReader in(menu, size);
  LineWriter out(work, size);
  BlockFindings found;
  RemoveBlocks(in, &out, nullptr, &found);
  out.Flush();
}

}  // namespace gv
