#include "driver/run.h"

#include <chrono>

#include "driver/backup_name.h"
#include "driver/removal.h"
#include "driver/reports.h"
#include "driver/swapped_arguments.h"
#include "menu/block_check.h"
#include "menu/block_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/pass_state.h"
#include "menu/rewrite.h"
#include "platform/path.h"
#include "replace/copies.h"
#include "replace/replace_menu.h"

namespace gv {

namespace {

// A report, and the note on the GLENTAVOR directory behind it.
Stop WithPrefixNote(int status, std::vector<std::string> report, const Request& request) {
  std::vector<std::string> note = PrefixNote(request.typedPrefix, request.prefix);
  report.insert(report.end(), note.begin(), note.end());
  return Stop{status, std::move(report)};
}

Stop AlreadyInstalled(const Request& request) {
  return WithPrefixNote(kExitModified, AlreadyInstalledReport(request.shown, request.prefix),
                        request);
}

// The first look at the menu, before any lock: an install whose block is
// in place, or a removal with no block to take out (or a POP10 section of
// the menu's own), ends here with its report, where no run before left a
// work file; it writes nothing, and so needs no write access anywhere. A
// failed read of the menu is a FatalIoError.
Step EndAtFirstLook(const Request& request, RunHold& hold) {
  const bool removing = request.mode == Mode::kRemove;
  MenuScan scan =
      ScanMenu(*hold.menu.file, hold.menu.info.size, removing ? std::string() : request.prefix);
  Step end;
  if (!removing && scan.state == BlockState::kInstalled) end = AlreadyInstalled(request);
  if (removing && scan.state == BlockState::kNoBlock) {
    end = Stop{kExitModified, NothingToRemoveReport(request.shown)};
  }
  if (removing && scan.state == BlockState::kOwnPop10) {
    end = Stop{kExitPop10Exists, OwnPop10NotRemovedReport(request.shown)};
  }
  if (!end) return kGoOn;
  // A menu of other names may be a run's cut short (its backup made, the
  // swap not), whose names the locks let go.
  if (removing && hold.menuName.info.links > 1) return kGoOn;
  // A work file that a run before left goes, which needs the locks.
  FileInfo left;
  SysError e = hold.workDir->Stat(BaseName(kWorkFileName), &left);
  if (e.code != kErrFileNotFound) return kGoOn;
  return end;
}

// Ends an install whose pass is done before anything is put in place: its
// work file goes, and where it may not have gone, the report names it.
Stop WithoutWorkFile(Stop stop, const ReportNames& names, RunHold* hold) {
  if (!DropWorkFile(hold)) stop.lines.push_back(NewTextKeptLine(names));
  return stop;
}

// Runs the pass from the held menu into the held work file; a failure
// throws FatalIoError. The pass is the look under the locks too: what it
// met says how the install ends (StateOf(state.found)), so that the menu is
// read once, and a big one is never held in memory.
void RewriteIntoWorkFile(File& menu, File& work, std::uint64_t menuSize, const std::string& prefix,
                         PassState& state) {
  // Big buffers mean fewer, larger reads and writes; a small menu needs
  // none bigger than itself, and is spared the memory they would take.
  std::size_t size = PassBufferSize(menuSize);
  LineReader in(menu, size);
  // The new text is a little longer than the menu (the block; CR LF for
  // lone LF ends): room for it all means one write on a file server.
  constexpr std::uint64_t kRoomForTheBlock = std::uint64_t{16} << 10;
  LineWriter out(work, PassBufferSize(menuSize + menuSize / 4 + kRoomForTheBlock));
  BlockCheck check(prefix);
  RewriteMenu(in, out, state, &check);
  out.Flush();
}

// The replacement's sweep of what runs cut short left, where it finds one
// of its temporary names taken. A Ctrl-C then is the replacement's to
// meet: it is half way.
class SweepWhereTaken : public LeftoverSweep {
 public:
  SweepWhereTaken(FileSystem& fs, Console& console, RunHold* hold)
      : fs_(fs), console_(console), hold_(hold) {}
  bool Sweep() override {
    Step step;
    return SweepLeftovers(fs_, console_, hold_->menu.info, hold_, &step);
  }

 private:
  FileSystem& fs_;
  Console& console_;
  RunHold* hold_;
};

// The report of a run or a removal that replaced the menu, or failed to.
Stop ReplacementReport(const Request& request, const ReportNames& names,
                       const ReplaceOutcome& outcome, bool ownLines, const RemovalPlan& removal) {
  if (!outcome.replaced) {
    return WithPrefixNote(outcome.error.code, ReplaceFailedReport(names, outcome), request);
  }
  std::vector<std::string> report = request.mode == Mode::kRemove
                                        ? RemovedReport(names, outcome, removal.putBackupBack,
                                                        removal.backupUnread, removal.putBackFrom)
                                        : SuccessReport(names, outcome);
  if (ownLines && !outcome.backupKept) report.push_back(OwnLinesNote(names.menuPath));
  // The menu holds the new text, but what the run would have removed after
  // stays, and the run is as busy as one that lost its lock before.
  if (!outcome.lostLock.empty()) {
    std::vector<std::string> lost =
        LockLostLines(outcome.lostLock, outcome.loss.cause, outcome.left, names.menuPath, true);
    report.insert(report.end(), lost.begin(), lost.end());
    return WithPrefixNote(outcome.loss.code, std::move(report), request);
  }
  return WithPrefixNote(kExitModified, std::move(report), request);
}

}  // namespace

Stop RewriteAndReplace(FileSystem& fs, Console& console, const Request& request, RunHold* runHold) {
  RunHold& hold = *runHold;
  const std::string& shown = request.shown;
  const bool removing = request.mode == Mode::kRemove;
  hold.deadline = std::chrono::steady_clock::now() + fs.LockWait();
  Step step = FindMenu(fs, request.menuPath, shown, MenuUse::kUpdate, &hold);
  if (step) return WithSwappedHint(fs, request, std::move(*step));
  // Most runs find their block in place (a login's run): they decide
  // from one read, and take no lock and write nothing at all.
  bool changed = false;
  step = LookAtMenu(shown, MenuUse::kUpdate, &hold, &changed);
  if (step) return *step;
  if (!changed) {
    step = EndAtFirstLook(request, hold);
    if (step) return *step;
  }
  // The run goes on, and may have to write. Where the system lets others
  // write a file that is open, the look's file serves the pass too, if the
  // name still leads to it under the locks: the menu is not read from the
  // file server a second time. Elsewhere the menu is opened anew, so that
  // nobody writes it while the pass reads it, and the look's file goes; so
  // too through a client that cannot tell the file under the menu's name
  // from the one the look read, and before the wait, since a share may
  // refuse another workstation's rename onto a file this run holds open.
  if (hold.menu.file && (fs.RenameNeedsTargetClosed() || !hold.menuName.dir->FileNumbersHold())) {
    ThrowIfFailed(hold.menu.file->Close(), kPlaceProbeClose);
    hold.menu.file.reset();
  }
  step = TakeMenu(fs, console, request.menuPath, shown, removing, &hold);
  if (step) return *step;
  ReportNames names{shown, BackupShown(fs, hold.menuName, shown, hold.backupEntry), kWorkFileName};
  File& menu = *hold.menu.file;
  const std::uint64_t size = hold.menu.info.size;
  RemovalPlan removal;
  BlockState found = BlockState::kNoBlock;
  bool ownLines = false;
  // The new text does not keep the user's bytes as they were: where the
  // backup stays, the old menu is kept too.
  bool textChanged = false;
  BackupLook backup;
  if (removing) {
    step = LookBeforeRemoval(fs, names, hold, menu, &removal);
    if (step) return *step;
    ownLines = removal.ownLinesInBlocks;
    // A removal knows before it writes anything that it must.
    step = RefuseToReplace(fs, shown, &hold, &backup);
    if (step) return *step;
    step = CreateWorkFile(fs, &hold);
    if (step) return *step;
    WriteRemoval(menu, *hold.work.file, size, &removal);
    textChanged = removal.textChanged;
  } else {
    step = CreateWorkFile(fs, &hold);
    if (step) return *step;
    PassState pass;
    pass.pathPrefix = request.prefix;
    RewriteIntoWorkFile(menu, *hold.work.file, size, request.prefix, pass);
    found = StateOf(pass.found);
    ownLines = pass.found.withOwnLines > 0;
    textChanged = pass.textChanged;
    // Its block in place after all (another run put it there meanwhile):
    // the new text is the menu's own, and goes.
    if (found == BlockState::kInstalled)
      return WithoutWorkFile(AlreadyInstalled(request), names, &hold);
  }
  hold.work.file->ReleaseReserve();
  // A POP10 section of the menu's own: the pass copied the menu up to it,
  // and the work file stays for the user to look at.
  if (found == BlockState::kOwnPop10) {
    ThrowIfFailed(hold.work.file->Sync(), kPlaceCloseWork);
    ThrowIfFailed(hold.work.file->Close(), kPlaceCloseWork);
    ThrowIfFailed(menu.Close(), kPlaceCloseMenu);
    Stop own{kExitPop10Exists, Pop10ExistsReport(shown)};
    own.lines.push_back(Pop10CopyLeftLine(names));
    return own;
  }
  if (!removing) {
    step = RefuseToReplace(fs, shown, &hold, &backup);
    if (step) return WithoutWorkFile(std::move(*step), names, &hold);
  }
  // A backup of more names than one: a run cut short may have left one
  // beside the menu, which must go while it is still the backup's.
  if (!backup.error.Failed() && backup.info.links > 1) {
    (void)SweepLeftovers(fs, console, hold.menu.info, &hold, &step);
    if (step) return WithoutWorkFile(std::move(*step), names, &hold);
  }
  // The text on the disk before it gets a name beside the menu; synced
  // again once it has the menu's protection.
  ThrowIfFailed(hold.work.file->Sync(), kPlaceCloseWork);

  // A Ctrl-C during the pass stops the run before anything is touched.
  if (!console.CheckBreak()) return Interrupted();
  OpenFiles files{hold.menu.file.get(), hold.menu.info, hold.work.file.get(), hold.work.info, true,
                  backup.error,         backup.info};
  SweepWhereTaken sweep(fs, console, &hold);
  files.leftovers = &sweep;
  files.locks = &LocksHeld(&hold);
  Learnt learnt;
  files.learnt = &learnt;
  Directory* menuDir = hold.menuName.dir.get();
  // The backup lies beside the menu's file and is named after it: where a
  // link led to the file, the file's directory protects it as it did the
  // old text.
  ReplacePaths paths{{menuDir, hold.menuName.entry},
                     {menuDir, hold.backupEntry},
                     {hold.workDir.get(), BaseName(kWorkFileName)}};
  // Where an earlier block was found the backup holds the menu from before
  // GLENTAVOR came in, which the old menu no longer is; but where that block
  // held lines of the user's, only the old menu keeps them.
  const bool blockReplaced = found == BlockState::kOtherDirectory || found == BlockState::kNotWhole;
  bool keep = (removing || blockReplaced) && !ownLines;
  hold.replacing = true;
  ReplaceOutcome replaced =
      ReplaceMenu(fs, paths, files, keep ? BackupRule::kKeepExisting : BackupRule::kFromOldMenu,
                  textChanged ? OldMenu::kKeep : OldMenu::kMayGo);
  // Once the locks go, the next run finds the new text durable and in
  // place, or the old menu untouched. Closing files that were only read, or
  // whose text was synced, loses nothing.
  (void)hold.menu.file->Close();
  (void)hold.work.file->Close();
  return ReplacementReport(request, names, replaced, ownLines, removal);
}

}  // namespace gv
