#include "driver/hold_files.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "driver/driver.h"
#include "menu/fatal_io_error.h"
#include "platform/path.h"

namespace gv {

namespace {

// Another run may put its new text under the menu's name between our look
// at the name and our open, more than once while many wait; this many
// rounds is plenty.
constexpr int kRounds = 1000;
constexpr const char* kTurnSuffix = ".gvlock";
constexpr std::chrono::milliseconds kLongestPause{50};
// Owner only; with a default ACL it is also the mask, which shuts out the
// entries the ACL adds.
constexpr std::uint32_t kPrivateMode = 0600;

int Refuse(Console& console, const std::string& line, int status) {
  return console.WriteLine(line) ? status : kExitInterrupted;
}

// Gives up on a turn; names the lock file when another user's run made it,
// since that user's leftover would stop every run until it is removed.
int GiveUp(FileSystem& fs, Console& console, const std::string& shown, Directory* dir,
           const std::string& turnName) {
  if (!console.WriteLine("==> Gave up waiting for " + shown + ": " + CauseOf(kErrBusy) + ".")) {
    return kExitInterrupted;
  }
  FileInfo turn;
  if (dir != nullptr && !dir->Stat(turnName, &turn).Failed() && turn.owner != fs.CurrentUser()) {
    return Refuse(console,
                  "==> Its turn file " + JoinPath(dir->Path(), turnName) + " belongs to " +
                      fs.OwnerName(turn.owner) + "; if no run is going on, remove it.",
                  kErrBusy);
  }
  return kErrBusy;
}

// Takes the turn whose lock file is `turnName` in `dir`, saying once that
// it waits when another run holds it. The wait needs no signal: it looks
// again and again until the bound, and a Ctrl-C ends it at once.
// A turn that cannot be had for another reason stops the run: as a failure
// to create the file at `fatal` where one is given, else with a line.
int TakeTurn(FileSystem& fs, Console& console, Directory& dir, const std::string& turnName,
             const std::string& shown, bool* said, std::unique_ptr<Turn>* turn,
             const Place* fatal = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + fs.TurnWait();
  std::chrono::milliseconds pause{1};
  for (;;) {
    SysError e = dir.TryTurn(turnName, turn);
    if (!e.Failed()) return kTaken;
    if (e.code != kErrBusy) {
      // Never run unguarded: a turn that cannot be had stops the run.
      if (fatal != nullptr) ThrowIfFailed(e, *fatal);
      return Refuse(console,
                    "==> Cannot take the turn file " + JoinPath(dir.Path(), turnName) + " for " +
                        shown + ": " + e.cause + ".",
                    e.code);
    }
    if (!*said) {
      *said = true;
      if (!console.WriteLine("==> Waiting for " + shown + ", which another run is using.")) {
        return kExitInterrupted;
      }
    }
    if (!console.CheckBreak()) return kExitInterrupted;
    if (std::chrono::steady_clock::now() >= deadline) {
      return GiveUp(fs, console, shown, &dir, turnName);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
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

// A menu's name that is another user's symbolic link is followed only to a
// file of that user's (or when root or the run's user made the link):
// otherwise anybody who may write the menu's directory could have a run of
// root, or of a colleague, rewrite a file she may not write herself.
int TrustedLink(FileSystem& fs, Console& console, const std::string& menuPath) {
  // Every symbolic link on the way, directories included: a link of hers to
  // another user's directory would lead the run there just as well.
  for (std::string at = menuPath; !at.empty() && at != "." && at != DirName(at); at = DirName(at)) {
    FileInfo link;
    FileInfo led;
    if (fs.Stat(at, false, &link).Failed() || !link.symlink) continue;
    if (link.owner == fs.CurrentUser() || link.owner == 0) continue;
    if (!fs.Stat(at, true, &led).Failed() && led.owner == link.owner) continue;
    return Refuse(console,
                  "==> " + at + " is a symbolic link of " + fs.OwnerName(link.owner) +
                      " to a file that is not theirs: give the file's own name.",
                  kErrAccessDenied);
  }
  return kTaken;
}

}  // namespace

int TakeMenu(FileSystem& fs, Console& console, const std::string& workName,
             const std::string& menuPath, const std::string& menuName, RunHold* hold) {
  ThrowIfFailed(fs.OpenDirectory(DirName(workName), &hold->workDir), kPlaceCreateWork);
  bool said = false;
  // The work file's turn is the first file the run makes in the current
  // directory: where none can be made there, the work file cannot be either.
  int taken = TakeTurn(fs, console, *hold->workDir, WithSuffix(workName, kTurnSuffix), workName,
                       &said, &hold->workTurn, &kPlaceCreateWork);
  if (taken != kTaken) return taken;
  return OpenMenuInItsTurn(fs, console, workName, menuPath, menuName, hold);
}

int OpenMenuInItsTurn(FileSystem& fs, Console& console, const std::string& workName,
                      const std::string& menuPath, const std::string& menuName, RunHold* hold) {
  bool said = workName.empty();
  for (int round = 0; round < kRounds; ++round) {
    std::string target;
    ThrowIfFailed(fs.ResolveLinks(menuPath, &target), kPlaceOpenMenu);
    ThrowIfFailed(fs.OpenDirectory(DirName(target), &hold->menuDir), kPlaceOpenMenu);
    hold->menuEntry = BaseName(target);
    int taken = TakeTurn(fs, console, *hold->menuDir, WithSuffix(hold->menuEntry, kTurnSuffix),
                         menuName, &said, &hold->menuTurn);
    if (taken != kTaken) return taken;
    // Only once both turns are held, so that a run that waits and gives up
    // has changed nothing at all.
    if (!workName.empty()) {
      taken = RemoveLeftoverWorkFile(fs, console, workName, *hold->workDir);
      if (taken != kTaken) return taken;
    }
    HeldFile& menu = hold->menu;
    ThrowIfFailed(fs.OpenRead(menuPath, &menu.file), kPlaceOpenMenu);
    ThrowIfFailed(menu.file->Info(&menu.info), kPlaceOpenMenu);
    if (!menu.info.regular) {
      throw FatalIoError(kErrAccessDenied, kPlaceOpenMenu, "not a regular file");
    }
    // The run before this one may have put its new text in place meanwhile:
    // that text is the one to read, from the entry the turn belongs to.
    if (SameEntryFile(*hold->menuDir, hold->menuEntry, menu.info)) {
      taken = TrustedLink(fs, console, menuPath);
      if (taken != kTaken) return taken;
      // The backup goes beside the name as typed. Held from now on; the
      // name must still lead to the file read once it is, or a directory
      // on the way was swapped meanwhile, and the run looks again.
      if (!workName.empty()) {
        ThrowIfFailed(fs.OpenDirectory(DirName(menuPath), &hold->backupDir), kPlaceOpenMenu);
      }
      if (NameLeadsTo(fs, menuPath, menu.info)) return kTaken;
    }
    menu.file.reset();
    hold->menuTurn.reset();
  }
  return GiveUp(fs, console, menuName, nullptr, "");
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

int CreateWorkFile(FileSystem& fs, Console& console, const std::string& workName, RunHold* hold,
                   ReplaceOutcome* protection) {
  Directory& dir = *hold->workDir;
  const std::string name = BaseName(workName);
  const FileInfo& menu = hold->menu.info;
  HeldFile& work = hold->work;
  for (int round = 0; round < kRounds; ++round) {
    // Nobody but this run's user can open it until it has the menu's
    // protection: the directory's group and default ACL would give others
    // a way in, and a descriptor opened then would outlast the change.
    SysError e = dir.CreateNew(name, kPrivateMode, &work.file);
    if (e.code == kErrExists) {
      // Made by somebody else since: it goes like any leftover.
      int removed = RemoveLeftoverWorkFile(fs, console, workName, dir);
      if (removed != kTaken) return removed;
      continue;
    }
    ThrowIfFailed(e, kPlaceCreateWork);
    work.created = true;
    ThrowIfFailed(work.file->Info(&work.info), kPlaceCreateWork);
    *protection = Protect(HeldFiles{hold->menu.file.get(), menu, work.file.get(), work.info});
    // The new text is about as long as the menu, a little longer where lone
    // LF line ends become CR LF; what is left over is given back at the end.
    work.file->Reserve(menu.size + menu.size / 4);
    ThrowIfFailed(work.file->Info(&work.info), kPlaceCreateWork);
    return kTaken;
  }
  return Refuse(console, "==> Gave up creating " + workName + ": " + CauseOf(kErrExists) + ".",
                kErrExists);
}

void DropUnusedWorkFile(const std::string& workName, RunHold* hold) {
  HeldFile& work = hold->work;
  if (!work.created || !work.file || !hold->workDir) return;
  // Only the file this run made; the turn keeps every other run away.
  if (SameEntryFile(*hold->workDir, BaseName(workName), work.info)) {
    (void)hold->workDir->Remove(BaseName(workName));
  }
  (void)work.file->Close();
}

}  // namespace gv
