#include "replace/replace_menu.h"

#include <functional>
#include <memory>
#include <vector>

#include "platform/path.h"
#include "replace/copies.h"
#include "replace/earlier_backups.h"

namespace gv {

std::string Entry::Shown() const { return JoinPath(dir->Path(), name); }

namespace {

using Kind = ReplaceWarning::Kind;

ReplaceOutcome Failed(ReplaceStep step, SysError error, const std::string& file,
                      std::vector<ReplaceWarning> warnings) {
  ReplaceOutcome outcome;
  outcome.failedStep = step;
  outcome.error = std::move(error);
  outcome.file = file;
  outcome.warnings = std::move(warnings);
  return outcome;
}

// Whether `now` is the very file the run read, as it read it: another file,
// or the same written in place since (an editor that saves so), would lose
// its new bytes with the old text.
bool IsTheMenuRead(const FileInfo& now, const FileInfo& read) {
  return SameFile(now, read) && now.modified == read.modified;
}

// Whether the menu's entry still names the file the run read; a failure to
// look is a failure of the step, not a change.
SysError StillTheMenu(const ReplacePaths& paths, const OpenFiles& files, bool* changed) {
  FileInfo now;
  SysError e = paths.menu.dir->Identify(paths.menu.name, &now);
  *changed = e.code == kErrFileNotFound || (!e.Failed() && !IsTheMenuRead(now, files.menuInfo));
  return *changed ? SysError::None() : e;
}

ReplaceOutcome MenuChanged(const ReplacePaths& paths, std::vector<ReplaceWarning> warnings) {
  return Failed(ReplaceStep::kMenuChanged,
                SysError::Of(kErrBusy, "replaced by another program during the run"),
                paths.menu.Shown(), std::move(warnings));
}

// The backup as it was before this run, to be taken back if the menu
// cannot be replaced.
struct EarlierBackup {
  bool existed = false;
  FileInfo info;           // what the run saw at the backup's name
  bool isMenu = false;     // a second name of the menu, left by a run cut short
  bool sameText = false;   // holds the old menu's bytes already
  bool leftAlone = false;  // kept as it is, whatever happens
  Entry kept;              // its numbered name, which it keeps
  bool moved = false;      // only under that name now, so that its own name is free
  Entry made;              // the new backup the run put at the backup's name
};

// Whether the earlier backup holds the very bytes the new one would; one
// that cannot be read to tell is taken to hold another text, and is kept.
bool HoldsTheOldText(const Entry& backup, File& menu) {
  std::unique_ptr<File> earlier;
  bool same = false;
  if (backup.dir->OpenRead(backup.name, &earlier).Failed()) return false;
  bool read = !SameBytes(*earlier, menu, &same).Failed();
  (void)earlier->Close();
  return read && same;
}

// Puts a file at the next numbered backup name of the backup, `*kept`,
// with `put`, trying the number after where `put` finds the name taken.
SysError AtNextNumber(const Entry& backup, Entry* kept,
                      const std::function<SysError(const std::string&)>& put) {
  SysError e;
  for (int n = 0; n < kTempNameTries; ++n) {
    std::string numbered;
    e = NextNumberedName(*backup.dir, backup.name, &numbered);
    if (e.Failed()) return e;
    *kept = {backup.dir, numbered};
    e = put(numbered);
    if (e.code != kErrExists) return e;
  }
  return e;
}

// Keeps the earlier backup under the next numbered name and frees its own
// name for the new backup, which is never renamed over anything: a hard
// link where one can be made, so that the earlier backup has a name at
// every instant, and then its own name goes; else the backup itself
// renamed onto a name nobody has. Either way it is under its number alone
// after, and `moved`.
SysError KeepEarlier(const Entry& backup, const OpenFiles& files, EarlierBackup* earlier,
                     std::vector<ReplaceWarning>* warnings) {
  SysError e = AtNextNumber(backup, &earlier->kept, [&](const std::string& numbered) {
    return LinkChecked({backup.dir, numbered}, nullptr, backup.name, earlier->info, files,
                       warnings);
  });
  if (!e.Failed()) {
    earlier->kept.file = earlier->info;
    earlier->kept.made = true;
    // Its own name goes only where it still leads to the earlier backup.
    FileInfo now;
    bool atItsName = false;
    e = StillHeld(files.locks);
    if (!e.Failed()) e = backup.dir->Identify(backup.name, &now);
    if (!e.Failed()) {
      atItsName = SameFile(now, earlier->info);
      e = atItsName ? backup.dir->Remove(backup.name)
                    : SysError::Of(kErrBusy,
                                   "another program put a file at the backup's name during the run");
    }
    earlier->moved = !e.Failed();
    if (!e.Failed()) return e;
    // Where its own name still leads to it, the second name goes again;
    // elsewhere the numbered name may be its only one, and stays, named.
    if (files.locks != nullptr && files.locks->Lost()) {
      files.locks->Leave(earlier->kept.Shown());
    } else if (atItsName) {
      RemoveOrWarn(earlier->kept, files, warnings);
    } else {
      warnings->push_back({Kind::kEarlierMoved, earlier->kept.Shown(), e});
    }
    earlier->kept = {};
    return e;
  }
  if (files.locks != nullptr && files.locks->Lost()) return e;
  e = AtNextNumber(backup, &earlier->kept, [&](const std::string& numbered) {
    SysError held = StillHeld(files.locks);
    if (held.Failed()) return held;
    return backup.dir->RenameNoReplace(backup.name, *backup.dir, numbered);
  });
  earlier->moved = !e.Failed();
  if (e.Failed()) earlier->kept = {};
  return e;
}

// Puts the earlier backup back under its name, where the run's own new
// backup went; a name another program gave a file meanwhile is left alone.
// When that fails, its numbered name is kept and named, since it is the
// last copy.
void RestoreBackup(const Entry& backup, const EarlierBackup& earlier, const OpenFiles& files,
                   std::vector<ReplaceWarning>* warnings) {
  if (earlier.isMenu || earlier.sameText || earlier.leftAlone) return;
  if (!earlier.made.name.empty()) RemoveOrWarn(earlier.made, files, warnings);
  if (!earlier.moved) return;
  SysError e = StillHeld(files.locks);
  if (e.Failed()) {
    files.locks->Leave(earlier.kept.Shown());
    return;
  }
  e = earlier.kept.dir->RenameNoReplace(earlier.kept.name, *backup.dir, backup.name);
  if (e.Failed()) warnings->push_back({Kind::kEarlierMoved, earlier.kept.Shown(), e});
}

// The last look before a rename onto the menu, which is closed then on
// every system: Windows and file-server clients that keep its rules
// (smbnetfs) refuse a rename onto an open file, and FUSE's own library
// (sshfs) first hides an open target under another name and removes it
// once it is closed, even where the rename itself then fails. Nothing is
// read from it after.
SysError ReadyForRename(const ReplacePaths& paths, const OpenFiles& files, bool* changed) {
  SysError e = StillTheMenu(paths, files, changed);
  if (!e.Failed() && !*changed) (void)files.menu->Close();
  return e;
}

// The new text's name onto the menu's: swapped in one step where the
// system can, else renamed.
SysError RenameOntoMenu(const ReplacePaths& paths, const OpenFiles& files, const Entry& temp,
                        bool* exchanged) {
  SysError e = StillHeld(files.locks);
  if (e.Failed()) return e;
  e = temp.dir->Exchange(temp.name, *paths.menu.dir, paths.menu.name);
  *exchanged = !e.Failed();
  if (e.code != kErrInvalid) return e;
  return temp.dir->Rename(temp.name, *paths.menu.dir, paths.menu.name);
}

// The new text's name beside the menu takes the menu's place. Where the
// system can, the two are swapped in one step and the file that comes out
// is checked to be the menu that was read: a file another program put
// there at the last instant (an editor saving by rename) is swapped back,
// not lost.
SysError Install(const ReplacePaths& paths, const OpenFiles& files,
                 const Entry& temp, bool* menuChanged, bool* tempIsOurs, bool* installed,
                 std::vector<ReplaceWarning>* warnings) {
  SysError e = ReadyForRename(paths, files, menuChanged);
  if (e.Failed() || *menuChanged) return e;
  bool exchanged = false;
  e = RenameOntoMenu(paths, files, temp, &exchanged);
  *installed = !e.Failed();
  if (e.Failed() || !exchanged) return e;
  FileInfo out;
  e = temp.dir->Identify(temp.name, &out);
  if (e.Failed()) {
    // What came out cannot be told: it stays, and is named.
    warnings->push_back({Kind::kNotRemoved, temp.Shown(), e});
    return SysError::None();
  }
  *menuChanged = !IsTheMenuRead(out, files.menuInfo);
  if (*menuChanged) {
    e = StillHeld(files.locks);
    if (!e.Failed()) e = temp.dir->Exchange(temp.name, *paths.menu.dir, paths.menu.name);
    *installed = e.Failed();
    if (e.Failed()) {
      // The new text stays in place, and the other program's file under
      // our name beside it: kept, and named.
      if (files.locks == nullptr || !files.locks->Lost()) {
        warnings->push_back({Kind::kDisplaced, temp.Shown(), e});
      }
      *tempIsOurs = false;
      *menuChanged = false;
    }
    return SysError::None();
  }
  // The old menu's name beside it, just seen to be the menu read: the
  // backup holds its text already.
  RemoveOrWarn(Entry(temp.dir, temp.name), files, warnings);
  return SysError::None();
}

// The work file's name back, for its owner alone again, when its text did
// not take the menu's place: the report says it is kept there. Only then
// does its name beside the menu go, which keeps the text until then. A text
// that cannot be made its owner's alone again may carry some of the menu's
// protection, which may let others read it: no name keeps it, and the menu,
// which is as it was, gives it again to the next run.
void PutWorkNameBack(const ReplacePaths& paths, const OpenFiles& files, File& work,
                     const Entry& temp, bool* workMoved, std::vector<ReplaceWarning>* warnings) {
  if (files.locks != nullptr && files.locks->Lost()) {
    files.locks->Leave(temp.Shown());
    return;
  }
  if (*workMoved && work.SetMode(0600).Failed()) {
    RemoveOrWarn(temp, files, warnings);
    return;
  }
  if (*workMoved && !StillHeld(files.locks).Failed()) {
    *workMoved = paths.work.dir->LinkFile(work, paths.work.name).Failed();
  }
  if (*workMoved) {
    if (files.locks != nullptr && files.locks->Lost()) {
      files.locks->Leave(temp.Shown());
      return;
    }
    warnings->push_back(
        {Kind::kNotRemoved, temp.Shown(), SysError::Of(kErrAccessDenied, "it holds the new text")});
    return;
  }
  RemoveOrWarn(temp, files, warnings);
}

// Removes the work file's name, where it is still the work file's, and
// opens the file again by its name beside the menu: some file servers
// answer nothing more through a descriptor whose name is gone. `*now`
// describes the file opened again.
SysError LeaveTheWorkName(const ReplacePaths& paths, const OpenFiles& files, const Entry& temp,
                          bool* workMoved, std::unique_ptr<File>* reopened, FileInfo* now) {
  FileInfo& there = *now;
  SysError e = paths.work.dir->Identify(paths.work.name, &there);
  if (!e.Failed() && SameFile(there, files.workInfo)) {
    e = StillHeld(files.locks);
    if (!e.Failed()) e = paths.work.dir->Remove(paths.work.name);
  }
  if (e.code == kErrFileNotFound) e = SysError::None();
  if (e.Failed()) return e;
  *workMoved = true;
  e = temp.dir->OpenRead(temp.name, reopened);
  if (!e.Failed()) e = (*reopened)->Info(&there);
  if (!e.Failed() && !SameFile(there, files.workInfo)) {
    e = SysError::Of(kErrBusy, "replaced by another program during the run");
  }
  // Whatever was opened by that name is somebody else's file now: nothing
  // more is done to it, and the work file's own descriptor puts the work
  // name back.
  if (e.Failed()) reopened->reset();
  return e;
}

// The work file's text, linked beside the menu, gets the menu's protection
// and is synced with it. Where others could open the work file by its name,
// that name goes first: until then only its owner may open it. A file that
// somebody gave yet another name meanwhile (a hard link made in the current
// directory) must never get the protection: a protected copy takes the
// place of its name beside the menu, `*temp`.
SysError ProtectLinked(FileSystem& fs, const ReplacePaths& paths, const OpenFiles& files,
                       Entry* temp, bool* workMoved, std::vector<ReplaceWarning>* warnings) {
  SysError e;
  std::unique_ptr<File> reopened;
  FileInfo now;
  if (fs.HeldFilesAreShared()) {
    e = LeaveTheWorkName(paths, files, *temp, workMoved, &reopened, &now);
    if (!e.Failed() && now.links > 1) {
      Entry copy;
      e = CloneBeside(*reopened, paths.menu, "gvnew", Clone::kCopy, files, &copy, warnings);
      if (!e.Failed()) {
        RemoveOrWarn(*temp, files, warnings);
        *temp = copy;
        return e;
      }
    }
  }
  File& linked = reopened ? *reopened : *files.work;
  if (!e.Failed()) e = GiveProtection(linked, files, warnings);
  if (!e.Failed()) e = linked.Sync();
  if (e.Failed()) PutWorkNameBack(paths, files, linked, *temp, workMoved, warnings);
  // Opened only to be given the protection and synced: its close has
  // nothing left to lose.
  if (reopened) (void)reopened->Close();
  return e;
}

// Puts the work file's text under the menu's entry: first under a name of
// its own beside the menu, as a second name of the very file that was
// written (or, on another file system, a synced and protected copy of it),
// never by its name in the work file's directory, which others may write;
// then that name takes the menu's place. `*workMoved` tells whether the
// work file's name is gone; `*installed` whether the new text is the menu's.
SysError PutInPlace(FileSystem& fs, const ReplacePaths& paths, const OpenFiles& files,
                    bool* workMoved, bool* menuChanged, bool* installed, ReplaceStep* failedStep,
                    std::string* failedFile, std::vector<ReplaceWarning>* warnings) {
  *workMoved = false;
  *menuChanged = false;
  *installed = false;
  Entry temp;
  bool linked = false;
  // The new backup has its name by now: no temporary name is the run's.
  SysError e = CloneBeside(*files.work, paths.menu, "gvnew", Clone::kLinkOrCopy, files, &temp,
                           warnings, &linked, files.leftovers);
  if (e.Failed()) {
    *failedFile = temp.Shown();
    return e;
  }
  if (linked) {
    e = ProtectLinked(fs, paths, files, &temp, workMoved, warnings);
    if (e.Failed()) {
      *failedStep = ReplaceStep::kProtect;
      return e;
    }
  }
  bool tempIsOurs = true;
  e = Install(paths, files, temp, menuChanged, &tempIsOurs, installed, warnings);
  if (e.Failed() || *menuChanged) {
    if (tempIsOurs) PutWorkNameBack(paths, files, *files.work, temp, workMoved, warnings);
    *failedFile = paths.menu.Shown();
  }
  return e;
}

// The backup must be durable before the menu changes.
ReplaceOutcome SyncBackup(const ReplacePaths& paths, const OpenFiles& files,
                          const EarlierBackup& earlier, std::vector<ReplaceWarning>* warnings) {
  SysError e = paths.backup.dir->Sync();
  if (e.Failed()) {
    RestoreBackup(paths.backup, earlier, files, warnings);
    return Failed(ReplaceStep::kBackup, e, paths.backup.Shown(), *warnings);
  }
  return {};
}

// Makes the new backup, the earlier one kept aside until the menu is
// replaced. The outcome's failedStep is kNone when it was made. The backup
// is only ever made where no file has its name at that instant.
ReplaceOutcome MakeBackup(const ReplacePaths& paths, const OpenFiles& files, EarlierBackup* earlier,
                          std::vector<ReplaceWarning>* warnings) {
  // Where there is no backup yet, a second name of the very file read is
  // the whole backup at once, made where nothing is: no name of its own
  // first (on a file server, a rename saved).
  SysError e = earlier->existed ? SysError::Of(kErrInvalid, CauseOf(kErrInvalid))
                                : LinkChecked(paths.backup, files.menu, "", files.menuInfo, files,
                                              warnings);
  if (!e.Failed()) {
    earlier->made = paths.backup;
    earlier->made.file = files.menuInfo;
    earlier->made.made = true;
    return SyncBackup(paths, files, *earlier, warnings);
  }
  if (files.locks != nullptr && files.locks->Lost()) {
    return Failed(ReplaceStep::kBackup, e, paths.backup.Shown(), *warnings);
  }
  // Somebody put a file at the backup's name since the run looked: it is
  // an earlier backup like any other, kept under the next number, never
  // renamed over unread.
  if (!earlier->existed && e.code == kErrExists) {
    earlier->existed = true;
    (void)paths.backup.dir->Identify(paths.backup.name, &earlier->info);
  }
  // The new backup, complete under a name of its own first.
  Entry newBackup;
  e = CloneBeside(*files.menu, paths.backup, "gvnew", Clone::kLinkOrCopy, files, &newBackup,
                  warnings, nullptr, files.leftovers);
  if (e.Failed()) return Failed(ReplaceStep::kBackup, e, newBackup.Shown(), *warnings);
  if (earlier->existed) {
    e = KeepEarlier(paths.backup, files, earlier, warnings);
    if (e.Failed()) {
      RemoveOrWarn(newBackup, files, warnings);
      return Failed(ReplaceStep::kBackup, e, paths.backup.Shown(), *warnings);
    }
  }
  e = StillHeld(files.locks);
  if (!e.Failed()) {
    e = newBackup.dir->RenameNoReplace(newBackup.name, *paths.backup.dir, paths.backup.name);
  }
  if (e.Failed()) {
    RemoveOrWarn(newBackup, files, warnings);
    RestoreBackup(paths.backup, *earlier, files, warnings);
    return Failed(ReplaceStep::kBackup, e, paths.backup.Shown(), *warnings);
  }
  earlier->made = paths.backup;
  earlier->made.file = newBackup.file;
  earlier->made.made = newBackup.made;
  return SyncBackup(paths, files, *earlier, warnings);
}

// Gives the complete copy `copy` the next numbered backup name, `*kept`,
// a rename that replaces nothing.
SysError NameTheCopy(const ReplacePaths& paths, const OpenFiles& files, const Entry& copy,
                     Entry* kept) {
  Directory& dir = *paths.backup.dir;
  SysError e = AtNextNumber(paths.backup, kept, [&](const std::string& numbered) {
    SysError held = StillHeld(files.locks);
    if (held.Failed()) return held;
    return dir.RenameNoReplace(copy.name, dir, numbered);
  });
  kept->file = copy.file;
  kept->made = copy.made;
  return e;
}

// Where the backup stays as it is and the new text does not keep every
// byte of the old menu, the old menu under the next numbered backup name,
// `*kept`, durable before anything else changes: a second name of the very
// file read where the system can make one, else a complete synced copy,
// protected like the menu, that gets the name only once it is whole. On
// failure `*kept` names the file that failed, and nothing of the step is
// left under a name unless a warning names it.
SysError KeepOldMenu(const ReplacePaths& paths, const OpenFiles& files, Entry* kept,
                     std::vector<ReplaceWarning>* warnings) {
  Directory& dir = *paths.backup.dir;
  SysError e = AtNextNumber(paths.backup, kept, [&](const std::string& numbered) {
    return LinkChecked({&dir, numbered}, files.menu, "", files.menuInfo, files, warnings);
  });
  if (!e.Failed()) {
    kept->file = files.menuInfo;
    kept->made = true;
  }
  if (e.Failed() && e.code != kErrExists && (files.locks == nullptr || !files.locks->Lost())) {
    Entry copy;
    e = CloneBeside(*files.menu, paths.backup, "gvnew", Clone::kCopy, files, &copy, warnings,
                    nullptr, files.leftovers);
    if (e.Failed()) {
      *kept = copy;
      return e;
    }
    e = NameTheCopy(paths, files, copy, kept);
    if (e.Failed()) {
      RemoveOrWarn(copy, files, warnings);
      return e;
    }
  }
  if (e.Failed()) return e;
  e = dir.Sync();
  if (e.Failed()) {
    RemoveOrWarn(*kept, files, warnings);
    *kept = {&dir, ""};
  }
  return e;
}

// The stop of a run that lost a lock: it says which lock file and why, and
// which names of its own it left as they were.
ReplaceOutcome LockLost(const OpenFiles& files, ReplaceOutcome outcome) {
  outcome.lostLock = files.locks->LostFile();
  outcome.loss = files.locks->Loss();
  outcome.left = files.locks->Left();
  if (!outcome.replaced) {
    outcome.failedStep = ReplaceStep::kLockLost;
    outcome.error = files.locks->Loss();
    outcome.file = outcome.lostLock;
  }
  return outcome;
}

// Whether the work file's name may still lead to the run's work file: not
// where a look shows it gone, or another file there (another run that took
// it for a leftover, say). A look that fails cannot tell.
bool WorkNameIsOurs(const ReplacePaths& paths, const OpenFiles& files) {
  FileInfo now;
  SysError e = paths.work.dir->Identify(paths.work.name, &now);
  return e.Failed() ? e.code != kErrFileNotFound : SameFile(now, files.workInfo);
}

ReplaceOutcome Replace(FileSystem& fs, const ReplacePaths& paths, const OpenFiles& files,
                       BackupRule rule, OldMenu old) {
  std::vector<ReplaceWarning> warnings;
  EarlierBackup earlier;
  FileInfo backupInfo = files.backupInfo;
  SysError e = files.backupLooked ? files.backupLook
                                  : paths.backup.dir->Stat(paths.backup.name, &backupInfo);
  // Only a backup known to be missing may be missing: any other doubt could
  // cost the earlier backup.
  if (e.Failed() && e.code != kErrFileNotFound) {
    return Failed(ReplaceStep::kBackup, e, paths.backup.Shown(), warnings);
  }
  if (!e.Failed()) {
    earlier.existed = true;
    earlier.info = backupInfo;
    // Only a second hard link holds the old text for sure: a symbolic link
    // may be retargeted, or lead to the menu's own name.
    // A system that cannot tell a symbolic link from the file (Wine) still
    // counts the names: with one name the menu has no second one.
    earlier.isMenu =
        !backupInfo.symlink && SameFile(backupInfo, files.menuInfo) && files.menuInfo.links > 1;
    earlier.leftAlone = rule == BackupRule::kKeepExisting;
    earlier.sameText = !earlier.isMenu && !earlier.leftAlone && !backupInfo.symlink &&
                       HoldsTheOldText(paths.backup, *files.menu);
  }

  // The last look before the backup: the text read must be the menu's.
  bool changed = false;
  e = StillTheMenu(paths, files, &changed);
  if (e.Failed()) return Failed(ReplaceStep::kBackup, e, paths.menu.Shown(), warnings);
  if (changed) return MenuChanged(paths, warnings);
  Entry oldKept;
  if (old == OldMenu::kKeep && earlier.leftAlone && !earlier.isMenu) {
    e = KeepOldMenu(paths, files, &oldKept, &warnings);
    if (e.Failed()) {
      std::string file = oldKept.dir == nullptr ? paths.backup.Shown() : oldKept.Shown();
      return Failed(ReplaceStep::kBackup, e, file, warnings);
    }
  }
  // A backup that is a second name of the menu, or holds its very bytes,
  // holds the old text already.
  if (!earlier.isMenu && !earlier.sameText && !earlier.leftAlone) {
    ReplaceOutcome made = MakeBackup(paths, files, &earlier, &warnings);
    if (made.failedStep != ReplaceStep::kNone) {
      if (!oldKept.name.empty()) RemoveOrWarn(oldKept, files, &made.warnings);
      return made;
    }
  }

  bool workMoved = false;
  bool menuChanged = false;
  bool installed = false;
  ReplaceStep failedStep = ReplaceStep::kReplace;
  std::string failedFile;
  e = PutInPlace(fs, paths, files, &workMoved, &menuChanged, &installed, &failedStep, &failedFile,
                 &warnings);
  if (!installed && (menuChanged || e.Failed())) {
    RestoreBackup(paths.backup, earlier, files, &warnings);
    // The menu still holds the old text, unless another program replaced
    // it: then its numbered name is the old text's only one.
    if (!oldKept.name.empty() && !menuChanged) RemoveOrWarn(oldKept, files, &warnings);
    if (!oldKept.name.empty() && menuChanged) {
      warnings.insert(warnings.begin(), {Kind::kOldMenuNumbered, oldKept.name, {}});
    }
    ReplaceOutcome failed = menuChanged ? MenuChanged(paths, warnings)
                                        : Failed(failedStep, e, failedFile, warnings);
    // The report says the new text is kept only where the name leads to it.
    failed.workKept = !workMoved && WorkNameIsOurs(paths, files);
    return failed;
  }

  ReplaceOutcome outcome;
  outcome.replaced = true;
  outcome.backupKept = earlier.leftAlone;
  outcome.warnings = std::move(warnings);
  SysError synced = paths.menu.dir->Sync();
  if (synced.Failed()) {
    outcome.warnings.push_back({Kind::kNotSynced, paths.menu.dir->Path(), synced});
  }
  // The earlier backup held another text: it stays under its numbered
  // name, and the report says where.
  if (earlier.existed && !earlier.isMenu && !earlier.sameText && !earlier.leftAlone) {
    outcome.warnings.insert(outcome.warnings.begin(),
                            {Kind::kEarlierNumbered, earlier.kept.name, {}});
  }
  if (!oldKept.name.empty()) {
    outcome.warnings.insert(outcome.warnings.begin(), {Kind::kOldMenuNumbered, oldKept.name, {}});
  }
  FileInfo there;
  if (!workMoved && !paths.work.dir->Identify(paths.work.name, &there).Failed() &&
      SameFile(there, files.workInfo)) {
    Entry work = paths.work;
    work.file = files.workInfo;
    work.made = true;
    // Its text is synced in place: the close loses nothing, and a server
    // that keeps Windows' rules removes no open file.
    (void)files.work->Close();
    RemoveOrWarn(work, files, &outcome.warnings);
  }
  // Only this name was given the new text.
  unsigned names = files.menuInfo.links - (earlier.isMenu ? 1 : 0);
  if (names > 1) outcome.warnings.push_back({Kind::kOtherNames, paths.menu.Shown(), {}, names});
  return outcome;
}

}  // namespace

ReplaceOutcome ReplaceMenu(FileSystem& fs, const ReplacePaths& paths, const OpenFiles& given,
                           BackupRule rule, OldMenu old) {
  OpenFiles files = given;
  Learnt learnt;
  if (files.learnt == nullptr) files.learnt = &learnt;
  ReplaceOutcome outcome = Replace(fs, paths, files, rule, old);
  // A run stopped in the very instant between its last look at its lock and
  // the step after it takes that step when it goes on: it must not then
  // say that all went well.
  if (outcome.replaced && files.locks != nullptr) (void)files.locks->StillHeld();
  if (files.locks != nullptr && files.locks->Lost()) return LockLost(files, std::move(outcome));
  // The menu's own attributes could not be read: it is the file to name.
  if (!outcome.replaced && files.learnt->failedOnMenu && outcome.failedStep != ReplaceStep::kMenuChanged) {
    outcome.file = paths.menu.Shown();
  }
  return outcome;
}

}  // namespace gv
