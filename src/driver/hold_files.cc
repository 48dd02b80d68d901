#include "driver/hold_files.h"

#include <algorithm>
#include <random>
#include <thread>

#include "driver/backup_name.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"
#include "platform/lock_record.h"
#include "platform/path.h"
#include "replace/leftovers.h"

namespace gv {

namespace {

constexpr std::chrono::milliseconds kLongestPause{50};
// Owner only; with a default ACL it is also the mask, which shuts out the
// entries the ACL adds.
constexpr std::uint32_t kPrivateMode = 0600;
// Made by somebody else between our removal and our creation, again and
// again: this many times is plenty.
constexpr int kCreateTries = 100;

// The record in the lock file `name`, where this run may read one.
bool ReadLockRecord(Directory& dir, const std::string& name, LockRecord* record) {
  std::unique_ptr<File> file;
  if (dir.OpenRead(name, &file).Failed()) return false;
  std::string text(kLockRecordMax, '\0');
  std::size_t got = 0;
  if (file->Read(reinterpret_cast<unsigned char*>(text.data()), text.size(), &got).Failed()) {
    return false;
  }
  text.resize(got);
  return ParseLockRecord(text, record) == RecordKind::kWhole && !record->pid.empty();
}

// Gives up on a lock; names the run its lock file names, and the file's
// owner where another user's run made it, since a leftover that this run
// may not replace stops every run until that user removes it.
Stop GiveUp(FileSystem& fs, const std::string& shown, Directory& dir, const std::string& lockName) {
  Stop stop = Refused(kErrBusy, GaveUpWaitingLine(shown, CauseOf(kErrBusy)));
  FileInfo lock;
  if (dir.Stat(lockName, &lock).Failed()) return stop;
  const std::string path = JoinPath(dir.Path(), lockName);
  LockRecord record;
  if (ReadLockRecord(dir, lockName, &record)) {
    stop.lines.push_back(LockHolderLine(path, record.pid, record.host));
  }
  if (lock.owner != fs.CurrentUser()) {
    stop.lines.push_back(LockFileOwnerLine(path, fs.OwnerName(lock.owner), fs.SuperUserName()));
  }
  return stop;
}

bool Waited(const RunHold& hold) { return std::chrono::steady_clock::now() >= hold.deadline; }

// Says once that the run waits, and pauses; false after a Ctrl-C.
bool PauseForOthers(Console& console, const std::string& shown, RunHold* hold,
                    std::chrono::milliseconds* pause) {
  if (!hold->waitSaid) {
    hold->waitSaid = true;
    if (!Tell(console, {WaitingLine(shown)})) return false;
  }
  if (!console.CheckBreak()) return false;
  std::this_thread::sleep_for(*pause);
  *pause = std::min(*pause * 2, kLongestPause);
  return true;
}

// One try at the lock whose lock file is `lockName` in `dir`: kGoOn with
// `*lock` held, or with `*busy` where another run holds it. A lock that
// cannot be had for another reason stops the run: as a failure to create
// the file at `fatal` where one is given, else with a line.
Step TryLockOnce(Console& console, Directory& dir, const std::string& lockName,
                 const std::string& shown, RunHold* hold, std::unique_ptr<Lock>* lock,
                 const Place* fatal, bool* busy) {
  SysError e = dir.TryLock(lockName, lock);
  *busy = e.code == kErrBusy;
  // A lock file that only its record can tell gone takes the bound to
  // judge: the wait for it is longer than the usual.
  if (*busy) hold->deadline = std::max(hold->deadline, dir.LockWaitEnd());
  if (!e.Failed() && !hold->lockedOutSaid && !(*lock)->LockedOut().empty()) {
    hold->lockedOutSaid = true;
    if (!Tell(console, {LockedOutLine(JoinPath(dir.Path(), lockName), (*lock)->LockedOut())})) {
      return Interrupted();
    }
  }
  if (!e.Failed() || *busy) return kGoOn;
  // Never run unguarded: a lock that cannot be had stops the run.
  if (fatal != nullptr) {
    // A file at the lock's name that is no lock file is named: the work
    // file itself is fine.
    if (e.code == kErrAccessDenied && e.cause != CauseOf(kErrAccessDenied)) {
      e.cause = lockName + (e.cause.rfind("is ", 0) == 0 ? " " : " is ") + e.cause;
    }
    ThrowIfFailed(e, *fatal);
  }
  return Refused(e.code, CannotLockLine(JoinPath(dir.Path(), lockName), shown, e.cause));
}

// Takes that lock, saying once that it waits when another run holds it.
// The wait needs no signal: it looks again and again until the run's one
// deadline, and a Ctrl-C ends it at once.
Step TakeLock(FileSystem& fs, Console& console, Directory& dir, const std::string& lockName,
              const std::string& shown, RunHold* hold, std::unique_ptr<Lock>* lock,
              const Place* fatal = nullptr) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    bool busy = false;
    Step step = TryLockOnce(console, dir, lockName, shown, hold, lock, fatal, &busy);
    if (step || !busy) return step;
    if (Waited(*hold)) return GiveUp(fs, shown, dir, lockName);
    if (!PauseForOthers(console, shown, hold, &pause)) return Interrupted();
  }
}

std::chrono::milliseconds UnevenPause() {
  static std::minstd_rand uneven(
      std::random_device{}() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::chrono::milliseconds(
      std::uniform_int_distribution<int>(1, static_cast<int>(kLongestPause.count()))(uneven));
}

const std::string& DirectoryLockName() {
  static const std::string name = WithSuffix(kWorkFileName, kLockFileSuffix);
  return name;
}

bool SameDirectory(Directory& a, Directory& b) {
  FileInfo x;
  FileInfo y;
  return !a.Info(&x).Failed() && !b.Info(&y).Failed() && SameFile(x, y);
}

// One of the two locks a run holds: where, how it is shown, and how its
// failure stops the run.
struct DirectoryLock {
  Directory& dir;
  const std::string& shown;
  std::unique_ptr<Lock>* lock;
  const Place* fatal;
};

// Holds the locks of the work file's directory and of the menu's: one lock
// where they are one directory, as they mostly are. A run never waits for
// one of them while it holds the other: a run in X on a menu in Y and one in
// Y on a menu in X would each hold one and wait for the other for ever.
Step TakeDirectoryLocks(FileSystem& fs, Console& console, const std::string& shown, RunHold* hold) {
  const std::string& name = DirectoryLockName();
  // The first file the run makes in the current directory: where none can
  // be made there, the work file cannot be either.
  DirectoryLock work{*hold->workDir, kWorkFileName, &hold->workLock, &kPlaceCreateWork};
  DirectoryLock menu{*hold->menuName.dir, shown, &hold->menuLock, nullptr};
  if (!hold->workLock) {
    Step step = TakeLock(fs, console, work.dir, name, work.shown, hold, work.lock, work.fatal);
    if (step) return step;
  }
  if (SameDirectory(work.dir, menu.dir)) return kGoOn;
  DirectoryLock* held = &work;
  DirectoryLock* other = &menu;
  for (;;) {
    bool busy = false;
    Step step = TryLockOnce(console, other->dir, name, other->shown, hold, other->lock,
                            other->fatal, &busy);
    if (step || !busy) return step;
    if (Waited(*hold)) return GiveUp(fs, other->shown, other->dir, name);
    // Waits for the other holding nothing, then tries the one let go. Two
    // such runs that keep meeting in step would never get on: a pause of
    // its own for each breaks the step.
    held->lock->reset();
    std::chrono::milliseconds pause = UnevenPause();
    if (!PauseForOthers(console, other->shown, hold, &pause)) return Interrupted();
    step = TakeLock(fs, console, other->dir, name, other->shown, hold, other->lock, other->fatal);
    if (step) return step;
    std::swap(held, other);
  }
}

// Why the leftover work file `info` must not be removed, or "" when it may.
std::string LeftoverRefusal(FileSystem& fs, const std::string& work, const FileInfo& info) {
  if (!info.regular) return LeftoverNotRegularLine(work);
  // Root's is a deployment run's, never a colleague's text: where the
  // directory lets this user remove it, it goes as her own would.
  if (info.owner != fs.CurrentUser() && info.owner != 0 && !fs.IsSuperUser()) {
    return LeftoverOfAnotherLine(work, fs.OwnerName(info.owner));
  }
  return "";
}

bool SameName(const FileSystem& fs, const std::string& a, const std::string& b) {
  return fs.NamesIgnoreCase() ? UpperText(a) == UpperText(b) : a == b;
}

// Why the walked menu cannot be worked on under its own name, or "" when
// it can: the names alone tell. A run removes what an earlier run left
// under the work file's name, which would be the menu itself here; and the
// backup would overwrite a menu that is its own backup.
std::string OwnNameClash(FileSystem& fs, const WalkedName& menu, const std::string& backup,
                         Directory& workDir, const std::string& shown) {
  if (SameName(fs, menu.entry, kWorkFileName) && SameDirectory(*menu.dir, workDir)) {
    return MenuIsTheWorkFileLine(shown, kWorkFileName);
  }
  if (SameName(fs, backup, menu.entry)) {
    return MenuIsItsOwnBackupLine(shown, BackupShown(fs, menu, shown, backup));
  }
  return "";
}

// Why what the backup's name holds cannot become the earlier backup, or ""
// where it can. Judged under the lock of the menu's directory only: another
// run, while it holds that lock, makes the backup a second name of the menu
// for a moment, which is no link of anybody's. Another hard link of the menu
// there is only a name, and is replaced like any other. Each refusal names
// a file that holds no text of its own (a link) or none at all (no regular
// file), so that doing as it says loses nothing.
std::string BackupNameClash(FileSystem& fs, const WalkedName& menu, const std::string& backup,
                            const std::string& shown, BackupLook* look) {
  const std::string backupShown = BackupShown(fs, menu, shown, backup);
  look->error = menu.dir->Stat(backup, &look->info);
  if (look->error.Failed()) return "";
  const FileInfo& there = look->info;
  // A link cannot keep the old text: the text it leads to is the one
  // replaced. Where links cannot be told from files (Wine), a backup name
  // that is the very file of a menu of one name can only be a link to it.
  FileInfo now;
  bool oneName =
      !menu.dir->Stat(menu.entry, &now).Failed() && SameFile(there, now) && now.links < 2;
  if (there.symlink || oneName) return BackupIsALinkLine(backupShown, !there.symlink, shown);
  // A directory is nobody's earlier backup, to be moved aside.
  if (!there.regular) return BackupIsNoRegularFileLine(backupShown);
  return "";
}

// The refusal of a link the walk would not follow.
Stop UntrustedLink(const FileSystem& fs, const WalkedName& walked) {
  if (!walked.bound) {
    return Refused(kErrAccessDenied, UntrustedLinkLine(walked.boundLink, walked.refusal));
  }
  return Refused(kErrAccessDenied,
                 UntrustedLinkLine(walked.boundLink, walked.boundByPlace,
                                   fs.OwnerName(walked.boundOwner), walked.refusal));
}

// Opens the walked menu for reading and judges the open file.
Step OpenWalkedMenu(FileSystem& fs, RunHold* hold, bool* changed) {
  WalkedName& name = hold->menuName;
  OpenedFile& menu = hold->menu;
  *changed = false;
  if (menu.file) {
    // The file of the first look, while the name still leads to it.
    FileInfo now;
    if (!name.dir->Identify(name.entry, &now).Failed() && SameFile(now, menu.info)) {
      // What the pass reads is the text as it is now, under the locks.
      menu.info.modified = now.modified;
      ThrowIfFailed(menu.file->Seek(0), kPlaceOpenMenu);
      return kGoOn;
    }
    menu.file.reset();
  }
  SysError e = name.dir->OpenRead(name.entry, &menu.file);
  // Gone, or a link in its place since the walk: the name is walked again.
  if (e.code == kErrFileNotFound || e.code == kErrSymlinkLoop) {
    *changed = true;
    return kGoOn;
  }
  ThrowIfFailed(e, kPlaceOpenMenu);
  ThrowIfFailed(menu.file->Info(&menu.info), kPlaceOpenMenu);
  if (!menu.info.regular) {
    throw FatalIoError(kErrAccessDenied, kPlaceOpenMenu, "not a regular file");
  }
  // What was opened is judged, not what the name showed before: another
  // program may have put another file there meanwhile.
  FileInfo dir;
  if (name.bound) ThrowIfFailed(name.dir->Info(&dir), kPlaceOpenMenu);
  if (JudgeWalked(&name, dir, menu.info).Failed()) return UntrustedLink(fs, name);
  return kGoOn;
}

// Removes a work file that a run before left, once the work file's lock is
// held, and only while it is; it is refused when it is not a regular file,
// or is another user's that this run may not remove.
Step RemoveLeftoverWorkFile(FileSystem& fs, RunHold* hold) {
  Directory& dir = *hold->workDir;
  const std::string name = BaseName(kWorkFileName);
  FileInfo existing;
  SysError e = dir.Stat(name, &existing);
  if (e.code == kErrFileNotFound) return kGoOn;
  ThrowIfFailed(e, kPlaceCreateWork);
  std::string refusal = LeftoverRefusal(fs, kWorkFileName, existing);
  if (!refusal.empty()) return Refused(kErrAccessDenied, refusal);
  // What a run before left is no run's any more: this run holds the lock.
  // Its text, its space and whoever had it open go with it; where it is a
  // second name of the menu or its backup (a run killed after it put its
  // text in place), only that name goes. Before the menu is opened, since
  // Windows keeps the name of an open file until it is closed. Only the
  // lock makes it no run's: a run that lost its lock may be looking at a
  // live run's work file.
  if (LocksHeld(hold).StillHeld().Failed()) return LockLostStop(hold);
  e = dir.Remove(name);
  if (e.Failed() && e.code != kErrFileNotFound) {
    return Refused(e.code,
                   CannotRemoveLeftoverLine(kWorkFileName, fs.OwnerName(existing.owner), e.cause));
  }
  return kGoOn;
}

}  // namespace

HeldLocks& LocksHeld(RunHold* hold) {
  const std::string& name = DirectoryLockName();
  hold->held.Hold(hold->workLock.get(),
                  hold->workDir ? JoinPath(hold->workDir->Path(), name) : name,
                  hold->menuLock.get(),
                  hold->menuName.dir ? JoinPath(hold->menuName.dir->Path(), name) : name);
  return hold->held;
}

Stop LockLostStop(RunHold* hold) {
  const HeldLocks& held = hold->held;
  return Stop{held.Loss().code,
              LockLostLines(held.LostFile(), held.Loss().cause, held.Left(), "", false)};
}

Step FindMenu(FileSystem& fs, const std::string& menuPath, const std::string& shown, MenuUse use,
              RunHold* hold, SysError* unwritable) {
  WalkedName& menu = hold->menuName;
  const std::string how = use == MenuUse::kRead ? "reading" : "update";
  SysError e = fs.Walk(menuPath, &menu);
  if (e.Failed() && !menu.boundLink.empty()) return UntrustedLink(fs, menu);
  if (!e.Failed() && use == MenuUse::kRead && !menu.info.regular) {
    // As the run's test that it may update the menu says it.
    e = SysError::Of(kErrAccessDenied,
                     menu.info.directory ? "is a directory" : "not a regular file");
  }
  if (unwritable != nullptr && e.code == kErrAccessDenied) {
    *unwritable = e;
    return kGoOn;
  }
  if (e.Failed()) return Refused(e.code, CannotOpenForLine(shown, how, e.cause));
  if (use == MenuUse::kRead) return kGoOn;
  if (!hold->workDir) ThrowIfFailed(fs.OpenCurrentDirectory(&hold->workDir), kPlaceCreateWork);
  hold->backupEntry = BackupEntry(menu);
  return kGoOn;
}

Step LookAtMenu(const std::string& shown, MenuUse use, RunHold* hold, bool* changed) {
  WalkedName& name = hold->menuName;
  OpenedFile& menu = hold->menu;
  *changed = false;
  const bool update = use == MenuUse::kUpdate;
  // For reading only, by a run too: whether it may write the menu is asked
  // only once it must (RefuseToReplace).
  SysError e = name.dir->OpenToLook(name.entry, name.info, update, &menu.file);
  // Another file, or none, has the name since the walk: walked again.
  if (e.code == kErrFileNotFound || e.code == kErrSymlinkLoop) {
    *changed = true;
    return kGoOn;
  }
  // A check answers for itself what it could not open.
  if (e.Failed() && !update) throw FatalIoError(e.code, kPlaceOpenMenu, e.cause);
  if (e.Failed()) return Refused(e.code, CannotOpenForLine(shown, "update", e.cause));
  // The walk described the very file opened.
  menu.info = name.info;
  return kGoOn;
}

Step RefuseToReplace(FileSystem& fs, const std::string& shown, RunHold* hold, BackupLook* backup) {
  // As the test that the menu exists and may be updated says it; judged on
  // the open file, which a file server told of when it was opened.
  SysError e = hold->menu.file->MayWrite();
  if (e.Failed()) return Refused(e.code, CannotOpenForLine(shown, "update", e.cause));
  std::string clash = BackupNameClash(fs, hold->menuName, hold->backupEntry, shown, backup);
  if (clash.empty()) return kGoOn;
  return Refused(kExitNameClash, clash);
}

bool SweepLeftovers(FileSystem& fs, Console& console, const FileInfo& menu, RunHold* hold,
                    Step* step) {
  *step = kGoOn;
  if (hold->leftoversSwept) return false;
  hold->leftoversSwept = true;
  const WalkedName& name = hold->menuName;
  std::vector<Leftover> left =
      RemoveLeftovers(fs, *name.dir, name.entry, menu, hold->backupEntry, &LocksHeld(hold));
  if (!Tell(console, LeftoverLines(left, name.dir->Path(), fs.NamesIgnoreCase()))) {
    *step = Interrupted();
  } else if (hold->held.Lost()) {
    *step = LockLostStop(hold);
  }
  return true;
}

Step TakeMenu(FileSystem& fs, Console& console, const std::string& menuPath,
              const std::string& shown, bool removal, RunHold* hold) {
  std::chrono::milliseconds pause{1};
  for (bool leftoverGone = false;;) {
    WalkedName& name = hold->menuName;
    Step step = TakeDirectoryLocks(fs, console, shown, hold);
    if (step) return step;
    // The walk's look at the name, made again now that no run can change
    // it: a name that led elsewhere meanwhile is walked again.
    SysError e = fs.Reconfirm(menuPath, name);
    if (e.Failed() && e.code != kErrBusy) return Refused(e.code, CannotOpenLine(shown, e.cause));
    bool changed = e.Failed();
    // The leftover's removal below would take the menu's own name.
    if (!changed) {
      std::string clash = OwnNameClash(fs, name, hold->backupEntry, *hold->workDir, shown);
      if (!clash.empty()) return Refused(kExitNameClash, clash);
    }
    // Only once the locks are held, so that a run that waits and gives up
    // has changed nothing at all.
    if (!changed && !leftoverGone) {
      // An install creates its work file next, and one found there goes
      // then (on a file server, a look-up saved); Windows keeps the name of
      // a file that is open until it is closed, so it goes before the menu
      // is opened there.
      if (removal || !fs.HeldFilesAreShared()) {
        step = RemoveLeftoverWorkFile(fs, hold);
        if (step) return step;
      }
      leftoverGone = true;
      // A backup that a run where names ignore case made under another
      // case is this menu's: another one beside it would leave the menu
      // two backups, and a removal the wrong one.
      if (!fs.NamesIgnoreCase()) {
        const std::string other = BackupInAnotherCase(*name.dir, hold->backupEntry);
        if (!other.empty()) {
          if (!Tell(console, {BackupInAnotherCaseLine(other, hold->backupEntry)})) {
            return Interrupted();
          }
          hold->backupEntry = other;
        }
      }
      // A run cut short leaves a temporary name that is a second name of
      // the menu or of the backup, or one that a run of today's tries
      // first: only where the first shows is the directory read now. A
      // removal puts back only a backup of one name, so it looks.
      FileInfo backup;
      bool evidence = name.info.links > 1;
      if (!evidence && removal) {
        evidence = !name.dir->Stat(hold->backupEntry, &backup).Failed() && backup.links > 1;
      }
      if (evidence) {
        (void)SweepLeftovers(fs, console, name.info, hold, &step);
        if (step) return step;
      }
    }
    if (!changed) {
      step = OpenWalkedMenu(fs, hold, &changed);
      if (step || !changed) return step;
    }
    hold->menu.file.reset();
    hold->menuLock.reset();
    if (Waited(*hold)) return GiveUp(fs, shown, *name.dir, DirectoryLockName());
    if (!PauseForOthers(console, shown, hold, &pause)) return Interrupted();
    step = FindMenu(fs, menuPath, shown, MenuUse::kUpdate, hold);
    if (step) return step;
  }
}

Step CreateWorkFile(FileSystem& fs, RunHold* hold) {
  Directory& dir = *hold->workDir;
  const std::string name = BaseName(kWorkFileName);
  OpenedFile& work = hold->work;
  for (int round = 0; round < kCreateTries; ++round) {
    // Nobody but this run's user can open it while its name is here: the
    // directory's group and default ACL would give others a way in, and a
    // descriptor opened then would outlast any change. It gets the menu's
    // protection only once its text has a name beside the menu.
    SysError e = dir.CreateNew(name, kPrivateMode, &work.file);
    if (e.code == kErrExists) {
      // Made by somebody else since: it goes like any leftover.
      Step removed = RemoveLeftoverWorkFile(fs, hold);
      if (removed) return removed;
      continue;
    }
    ThrowIfFailed(e, kPlaceCreateWork);
    work.created = true;
    // The new text is about as long as the menu, a little longer where lone
    // LF line ends become CR LF; what is left over is given back at the end.
    // Only a big menu gains by it: on a file server a small one would pay
    // three round trips for nothing.
    constexpr std::uint64_t kWorthReserving = std::uint64_t{1} << 20;
    const std::uint64_t size = hold->menu.info.size;
    if (size >= kWorthReserving) work.file->Reserve(size + size / 4);
    e = work.file->Info(&work.info);
    // Without it DropWorkFile cannot tell the file again: the name goes now,
    // where it still is an empty file of this run's user.
    FileInfo made;
    if (e.Failed() && !dir.Stat(name, &made).Failed() && made.regular && made.size == 0 &&
        made.owner == fs.CurrentUser() && !LocksHeld(hold).StillHeld().Failed()) {
      (void)dir.Remove(name);
    }
    ThrowIfFailed(e, kPlaceCreateWork);
    return kGoOn;
  }
  return Refused(kErrExists, GaveUpCreatingLine(kWorkFileName, CauseOf(kErrExists)));
}

bool DropWorkFile(RunHold* hold) {
  OpenedFile& work = hold->work;
  if (!work.created || !work.file || !hold->workDir) return true;
  // Only the file this run made; the lock keeps every other run away.
  const std::string name = BaseName(kWorkFileName);
  // Which file it is, where the run stopped before it knew.
  FileInfo mine = work.info;
  SysError e = SameFile(mine, FileInfo()) ? work.file->Info(&mine) : SysError::None();
  FileInfo now;
  if (!e.Failed()) e = hold->workDir->Identify(name, &now);
  bool gone = e.code == kErrFileNotFound || (!e.Failed() && !SameFile(now, mine));
  // Closed first: a server that keeps Windows' rules removes no open file.
  (void)work.file->Close();
  // Without the lock the name may be a live run's by now: it stays.
  if (!e.Failed() && SameFile(now, mine) && !LocksHeld(hold).StillHeld().Failed()) {
    gone = !hold->workDir->Remove(name).Failed();
  }
  return gone;
}

}  // namespace gv
