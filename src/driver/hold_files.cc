#include "driver/hold_files.h"

#include <algorithm>
#include <thread>

#include "driver/backup_name.h"
#include "driver/driver.h"
#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"
#include "platform/path.h"

namespace gv {

namespace {

constexpr const char* kTurnSuffix = ".gvlock";
constexpr std::chrono::milliseconds kLongestPause{50};
// Owner only; with a default ACL it is also the mask, which shuts out the
// entries the ACL adds.
constexpr std::uint32_t kPrivateMode = 0600;
// Made by somebody else between our removal and our creation, again and
// again: this many times is plenty.
constexpr int kCreateTries = 100;

int Refuse(Console& console, const std::string& line, int status) {
  return console.WriteLine(line) ? status : kExitInterrupted;
}

// Gives up on a turn; names the lock file when another user's run made it,
// since that user's leftover would stop every run until it is removed.
int GiveUp(FileSystem& fs, Console& console, const std::string& shown, Directory& dir,
           const std::string& turnName) {
  if (!console.WriteLine("==> Gave up waiting for " + shown + ": " + CauseOf(kErrBusy) + ".")) {
    return kExitInterrupted;
  }
  FileInfo turn;
  if (!dir.Stat(turnName, &turn).Failed() && turn.owner != fs.CurrentUser()) {
    return Refuse(console,
                  "==> Its turn file " + JoinPath(dir.Path(), turnName) + " belongs to " +
                      fs.OwnerName(turn.owner) + "; if no run is going on, remove it.",
                  kErrBusy);
  }
  return kErrBusy;
}

bool Waited(const RunHold& hold) { return std::chrono::steady_clock::now() >= hold.deadline; }

// Says once that the run waits, and pauses; false after a Ctrl-C.
bool PauseForOthers(Console& console, const std::string& shown, RunHold* hold,
                    std::chrono::milliseconds* pause) {
  if (!hold->waitSaid) {
    hold->waitSaid = true;
    if (!console.WriteLine("==> Waiting for " + shown + ", which another run is using.")) {
      return false;
    }
  }
  if (!console.CheckBreak()) return false;
  std::this_thread::sleep_for(*pause);
  *pause = std::min(*pause * 2, kLongestPause);
  return true;
}

// Takes the turn whose lock file is `turnName` in `dir`, saying once that
// it waits when another run holds it. The wait needs no signal: it looks
// again and again until the run's one deadline, and a Ctrl-C ends it at
// once. A turn that cannot be had for another reason stops the run: as a
// failure to create the file at `fatal` where one is given, else with a
// line.
int TakeTurn(FileSystem& fs, Console& console, Directory& dir, const std::string& turnName,
             const std::string& shown, RunHold* hold, std::unique_ptr<Turn>* turn,
             const Place* fatal = nullptr) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    SysError e = dir.TryTurn(turnName, turn);
    if (!e.Failed()) return kTaken;
    if (e.code != kErrBusy) {
      // Never run unguarded: a turn that cannot be had stops the run.
      if (fatal != nullptr) {
        // A file at the turn's name that is no turn file is named: the
        // work file itself is fine.
        if (e.code == kErrAccessDenied && e.cause != CauseOf(kErrAccessDenied)) {
          e.cause = turnName + " is " + e.cause;
        }
        ThrowIfFailed(e, *fatal);
      }
      return Refuse(console,
                    "==> Cannot take the turn file " + JoinPath(dir.Path(), turnName) + " for " +
                        shown + ": " + e.cause + ".",
                    e.code);
    }
    if (Waited(*hold)) return GiveUp(fs, console, shown, dir, turnName);
    if (!PauseForOthers(console, shown, hold, &pause)) return kExitInterrupted;
  }
}

// Why the leftover work file `info` must not be removed, or "" when it may.
std::string Unfit(FileSystem& fs, const std::string& work, const FileInfo& info) {
  if (!info.regular) {
    return "==> " + work + " is not a regular file: the work file must be one. Remove it first.";
  }
  if (info.owner != fs.CurrentUser() && !fs.IsSuperUser()) {
    return "==> " + work + " belongs to " + fs.OwnerName(info.owner) +
           ", whose run left it: remove it first.";
  }
  return "";
}

bool SameEntryFile(Directory& dir, const std::string& name, const FileInfo& info) {
  FileInfo now;
  return !dir.Stat(name, &now).Failed() && SameFile(now, info);
}

bool SameName(const FileSystem& fs, const std::string& a, const std::string& b) {
  return fs.NamesIgnoreCase() ? UpperText(a) == UpperText(b) : a == b;
}

// Why the walked menu cannot be worked on under its own name, or "" when
// it can. A run removes what an earlier run left under the work file's
// name, which would be the menu itself here; and the backup would
// overwrite a menu that is its own backup. Another hard link of the menu
// at either name is only a name, and is replaced like any other.
std::string NameClash(FileSystem& fs, const WalkedName& menu, const std::string& backup,
                      Directory& workDir, const std::string& shown) {
  FileInfo menuDir;
  FileInfo here;
  if (SameName(fs, menu.entry, kWorkFileName) && !menu.dir->Info(&menuDir).Failed() &&
      !workDir.Info(&here).Failed() && SameFile(menuDir, here)) {
    return "==> " + shown + " is the work file " + kWorkFileName +
           " itself: move or rename the menu first.";
  }
  const std::string backupShown = BackupShown(fs, menu, shown);
  if (SameName(fs, backup, menu.entry)) {
    return "==> " + shown + " would be its own backup " + backupShown + ": rename the menu first.";
  }
  FileInfo there;
  if (menu.dir->Stat(backup, &there).Failed()) return "";
  // A link cannot keep the old text: the text it leads to is the one
  // replaced. Where links cannot be told from files (Wine), a backup name
  // that is the very file of a menu of one name can only be a link to it.
  FileInfo now;
  bool oneName =
      !menu.dir->Stat(menu.entry, &now).Failed() && SameFile(there, now) && now.links < 2;
  if (there.symlink || oneName) {
    return "==> The backup " + backupShown + " is a symbolic link" +
           (there.symlink ? "" : " to the menu " + shown) +
           ": it could not keep the old text. Remove it first.";
  }
  // A directory is nobody's earlier backup, to be moved aside.
  if (!there.regular) {
    return "==> The backup name " + backupShown +
           " is not a regular file: remove or rename it first.";
  }
  return "";
}

}  // namespace

std::string UntrustedLinkLine(const FileSystem& fs, const WalkedName& walked) {
  if (!walked.bound) {
    return "==> " + walked.boundLink + " is a symbolic link " + walked.refusal +
           ": give the file's own name.";
  }
  const std::string whose =
      (walked.boundByPlace ? "in the directory of " : "of ") + fs.OwnerName(walked.boundOwner);
  const std::string why = walked.refusal.empty() ? "to a file that is not theirs" : walked.refusal;
  return "==> " + walked.boundLink + " is a symbolic link " + whose + " " + why +
         ": give the file's own name.";
}

int FindMenu(FileSystem& fs, Console& console, const std::string& menuPath,
             const std::string& shown, MenuUse use, RunHold* hold, SysError* unfit) {
  WalkedName& menu = hold->menuName;
  const std::string how = use == MenuUse::kRead ? "reading" : "update";
  SysError e = fs.Walk(menuPath, &menu);
  if (e.Failed() && !menu.boundLink.empty()) {
    return Refuse(console, UntrustedLinkLine(fs, menu), kErrAccessDenied);
  }
  if (!e.Failed() && use == MenuUse::kRead && !menu.info.regular) {
    // As the run's test that it may update the menu says it.
    e = SysError::Of(kErrAccessDenied,
                     menu.info.directory ? "is a directory" : "not a regular file");
  }
  if (unfit != nullptr && e.code == kErrAccessDenied) {
    *unfit = e;
    return kTaken;
  }
  if (e.Failed()) {
    return Refuse(console, "==> Cannot open " + shown + " for " + how + ": " + e.cause + ".",
                  e.code);
  }
  if (use == MenuUse::kRead) return kTaken;
  if (!hold->workDir) ThrowIfFailed(fs.OpenCurrentDirectory(&hold->workDir), kPlaceCreateWork);
  hold->backupEntry = BackupEntry(menu);
  return kTaken;
}

int LookAtMenu(Console& console, const std::string& shown, MenuUse use, RunHold* hold,
               bool* changed) {
  WalkedName& name = hold->menuName;
  HeldFile& menu = hold->menu;
  *changed = false;
  const bool update = use == MenuUse::kUpdate;
  SysError e = name.dir->OpenToLook(name.entry, name.info, update, &menu.file);
  // Another file, or none, has the name since the walk: walked again.
  if (e.code == kErrFileNotFound || e.code == kErrSymlinkLoop) {
    *changed = true;
    return kTaken;
  }
  // A check answers for itself what it could not open.
  if (e.Failed() && !update) throw FatalIoError(e.code, kPlaceOpenMenu, e.cause);
  if (e.Failed()) {
    return Refuse(console, "==> Cannot open " + shown + " for update: " + e.cause + ".", e.code);
  }
  // The walk described the very file opened.
  menu.info = name.info;
  return kTaken;
}

int RefuseNameClash(FileSystem& fs, Console& console, const std::string& shown, RunHold* hold) {
  std::string clash =
      NameClash(fs, hold->menuName, hold->backupEntry, *hold->workDir, shown);
  return clash.empty() ? kTaken : Refuse(console, clash, kExitNameClash);
}

int OpenWalkedMenu(FileSystem& fs, Console& console, RunHold* hold, bool* changed) {
  WalkedName& name = hold->menuName;
  HeldFile& menu = hold->menu;
  *changed = false;
  if (menu.file) {
    // The file of the first look, while the name still leads to it.
    FileInfo now;
    if (!name.dir->Stat(name.entry, &now).Failed() && SameFile(now, menu.info)) {
      ThrowIfFailed(menu.file->Seek(0), kPlaceOpenMenu);
      return kTaken;
    }
    menu.file.reset();
  }
  SysError e = name.dir->OpenRead(name.entry, &menu.file);
  // Gone, or a link in its place since the walk: the name is walked again.
  if (e.code == kErrFileNotFound || e.code == kErrSymlinkLoop) {
    *changed = true;
    return kTaken;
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
  if (JudgeWalked(&name, dir, menu.info).Failed()) {
    return Refuse(console, UntrustedLinkLine(fs, name), kErrAccessDenied);
  }
  return kTaken;
}

int TakeMenu(FileSystem& fs, Console& console, const std::string& workName,
             const std::string& menuPath, const std::string& shown, MenuUse use, RunHold* hold) {
  hold->waitSaid = hold->waitSaid || workName.empty();
  int taken = kTaken;
  if (!workName.empty()) {
    // The work file's turn is the first file the run makes in the current
    // directory: where none can be made there, the work file cannot be
    // either.
    taken = TakeTurn(fs, console, *hold->workDir, WithSuffix(workName, kTurnSuffix), workName, hold,
                     &hold->workTurn, &kPlaceCreateWork);
    if (taken != kTaken) return taken;
  }
  std::chrono::milliseconds pause{1};
  for (bool leftoverGone = workName.empty();;) {
    WalkedName& name = hold->menuName;
    taken = TakeTurn(fs, console, *name.dir, WithSuffix(name.entry, kTurnSuffix), shown, hold,
                     &hold->menuTurn);
    if (taken != kTaken) return taken;
    // The walk's look at the name, made again now that no run can change
    // it: a name that led elsewhere meanwhile is walked again.
    SysError e = fs.Reconfirm(menuPath, name);
    if (e.Failed() && e.code != kErrBusy) {
      return Refuse(console, "==> Cannot open " + shown + ": " + e.cause + ".", e.code);
    }
    bool changed = e.Failed();
    // Only once both turns are held, so that a run that waits and gives up
    // has changed nothing at all.
    if (!changed && !leftoverGone) {
      taken = RemoveLeftoverWorkFile(fs, console, workName, *hold->workDir);
      if (taken != kTaken) return taken;
      leftoverGone = true;
    }
    if (!changed) {
      taken = OpenWalkedMenu(fs, console, hold, &changed);
      if (taken != kTaken || !changed) return taken;
    }
    hold->menu.file.reset();
    hold->menuTurn.reset();
    if (Waited(*hold))
      return GiveUp(fs, console, shown, *name.dir, WithSuffix(name.entry, kTurnSuffix));
    if (!PauseForOthers(console, shown, hold, &pause)) return kExitInterrupted;
    taken = FindMenu(fs, console, menuPath, shown, use, hold);
    if (taken != kTaken) return taken;
  }
}

int TakeBackupTurn(FileSystem& fs, Console& console, const std::string& shown, RunHold* hold) {
  const WalkedName& name = hold->menuName;
  const std::string turn = WithSuffix(hold->backupEntry, kTurnSuffix);
  // A name so long that both turn files are cut to one is one turn.
  if (turn == WithSuffix(name.entry, kTurnSuffix)) return kTaken;
  return TakeTurn(fs, console, *name.dir, turn, BackupShown(fs, name, shown), hold,
                  &hold->backupTurn);
}

int RemoveLeftoverWorkFile(FileSystem& fs, Console& console, const std::string& workName,
                           Directory& dir) {
  const std::string name = BaseName(workName);
  FileInfo existing;
  SysError e = dir.Stat(name, &existing);
  if (e.code == kErrFileNotFound) return kTaken;
  ThrowIfFailed(e, kPlaceCreateWork);
  std::string unfit = Unfit(fs, workName, existing);
  if (!unfit.empty()) return Refuse(console, unfit, kErrAccessDenied);
  // What a run before left is no run's any more: this run holds the turn.
  // Its text, its space and whoever had it open go with it; where it is a
  // second name of the menu or its backup (a run killed after it put its
  // text in place), only that name goes. Before the menu is opened, since
  // Windows keeps the name of an open file until it is closed.
  e = dir.Remove(name);
  if (e.Failed() && e.code != kErrFileNotFound) {
    return Refuse(console,
                  "==> Cannot remove the work file " + workName + " that a run before left (" +
                      fs.OwnerName(existing.owner) + "'s): " + e.cause + ".",
                  e.code);
  }
  return kTaken;
}

int CreateWorkFile(FileSystem& fs, Console& console, const std::string& workName, RunHold* hold) {
  Directory& dir = *hold->workDir;
  const std::string name = BaseName(workName);
  HeldFile& work = hold->work;
  for (int round = 0; round < kCreateTries; ++round) {
    // Nobody but this run's user can open it while its name is here: the
    // directory's group and default ACL would give others a way in, and a
    // descriptor opened then would outlast any change. It gets the menu's
    // protection only once its text has a name beside the menu.
    SysError e = dir.CreateNew(name, kPrivateMode, &work.file);
    if (e.code == kErrExists) {
      // Made by somebody else since: it goes like any leftover.
      int removed = RemoveLeftoverWorkFile(fs, console, workName, dir);
      if (removed != kTaken) return removed;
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
    ThrowIfFailed(work.file->Info(&work.info), kPlaceCreateWork);
    return kTaken;
  }
  return Refuse(console, "==> Gave up creating " + workName + ": " + CauseOf(kErrExists) + ".",
                kErrExists);
}

void DropWorkFile(const std::string& workName, RunHold* hold) {
  HeldFile& work = hold->work;
  if (!work.created || !work.file || !hold->workDir) return;
  // Only the file this run made; the turn keeps every other run away.
  if (SameEntryFile(*hold->workDir, BaseName(workName), work.info)) {
    (void)hold->workDir->Remove(BaseName(workName));
  }
  (void)work.file->Close();
}

}  // namespace gv
