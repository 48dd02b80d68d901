#include "replace/replace_menu.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/path.h"

namespace gv {

namespace {

// On the stack: a copy needs no memory from the heap.
constexpr std::size_t kCopyBufferSize = std::size_t{64} * 1024;
constexpr int kTempNameTries = 100;

using Kind = ReplaceWarning::Kind;

// Short tags with a counter, the base name cut where the whole would not
// fit in a directory entry: every name that can be a menu has them.
std::string TempName(const std::string& beside, const char* tag, int n) {
  std::string suffix = std::string(".") + tag;
  if (n > 0) suffix += std::to_string(n);
  return WithSuffix(beside, suffix);
}

SysError CopyContents(File& from, File& to) {
  SysError e = from.Seek(0);
  if (e.Failed()) return e;
  std::array<unsigned char, kCopyBufferSize> buffer;
  for (;;) {
    std::size_t got = 0;
    e = from.Read(buffer.data(), buffer.size(), &got);
    if (e.Failed() || got == 0) return e;
    e = to.Write(buffer.data(), got);
    if (e.Failed()) return e;
  }
}

// Owner first: changing it may clear the set-id bits that the mode restores;
// the access rules last, since they set the group bits of the mode.
SysError GiveProtection(File& to, const HeldFiles& held, std::vector<ReplaceWarning>* warnings) {
  // Only root can give a file away; anybody else keeps the file as theirs.
  (void)to.SetOwner(held.menuInfo.owner, held.menuInfo.group);
  SysError e = to.SetMode(held.menuInfo.mode);
  if (e.Failed()) return e;
  AttributeCopy copied = to.CopyAttributesFrom(*held.menu);
  if (copied.accessRules.Failed()) return copied.accessRules;
  if (copied.other.Failed()) {
    warnings->push_back({Kind::kAttributeLost, copied.otherName, copied.other});
  }
  return SysError::None();
}

void RemoveOrWarn(FileSystem& fs, const std::string& path, std::vector<ReplaceWarning>* warnings) {
  SysError e = fs.Remove(path);
  if (e.Failed()) warnings->push_back({Kind::kNotRemoved, path, e});
}

// Writes a complete, synced copy of the open `from` under the new name `to`,
// protected like the menu before its first byte. Nothing is left under `to`
// on failure, unless a warning names it.
SysError CopyToNew(FileSystem& fs, File& from, const std::string& to, const HeldFiles& held,
                   std::vector<ReplaceWarning>* warnings) {
  std::unique_ptr<File> out;
  // Never wider than the menu while it is being written.
  SysError e = fs.CreateNew(to, held.menuInfo.mode & 0666, &out);
  if (e.Failed()) return e;
  std::vector<ReplaceWarning> lost;
  e = GiveProtection(*out, held, &lost);
  if (!e.Failed()) e = CopyContents(from, *out);
  if (!e.Failed()) e = out->Sync();
  SysError closed = out->Close();
  if (!e.Failed()) e = closed;
  if (e.Failed()) {
    RemoveOrWarn(fs, to, warnings);
  } else {
    warnings->insert(warnings->end(), lost.begin(), lost.end());
  }
  return e;
}

enum class Clone { kLinkOrCopy, kCopy };

// A new name beside `beside` that holds the bytes of `from`: with kLinkOrCopy
// a second link to the file `fromPath` names where the file system allows
// it (the cheapest complete copy there is), a real copy otherwise.
SysError CloneBeside(FileSystem& fs, File& from, const std::string& fromPath,
                     const std::string& beside, const char* tag, Clone how, const HeldFiles& held,
                     std::string* made, std::vector<ReplaceWarning>* warnings) {
  SysError e;
  for (int n = 0; n < kTempNameTries; ++n) {
    *made = TempName(beside, tag, n);
    if (how == Clone::kLinkOrCopy) {
      e = fs.Link(fromPath, *made);
      if (!e.Failed()) return e;
      if (e.code == kErrExists) continue;
    }
    e = CopyToNew(fs, from, *made, held, warnings);
    if (e.code != kErrExists) return e;
  }
  return e;
}

ReplaceOutcome Failed(ReplaceStep step, SysError error, const std::string& file,
                      std::vector<ReplaceWarning> warnings) {
  ReplaceOutcome outcome;
  outcome.failedStep = step;
  outcome.error = std::move(error);
  outcome.file = file;
  outcome.warnings = std::move(warnings);
  return outcome;
}

// The backup as it was before this run, to be taken back if the menu
// cannot be replaced.
struct EarlierBackup {
  bool existed = false;
  bool isMenu = false;  // a second name of the menu, left by a run cut short
  std::string kept;     // its second name
  bool moved = false;   // renamed to it, so that its own name is free
};

// Keeps the earlier backup under a second name: a hard link where one can
// be made, else the backup itself renamed, which keeps whatever it is (a
// symbolic link stays one) and copies nothing.
SysError KeepEarlier(FileSystem& fs, const std::string& backup, EarlierBackup* earlier) {
  SysError e;
  for (int n = 0; n < kTempNameTries; ++n) {
    earlier->kept = TempName(backup, "gvold", n);
    e = fs.Link(backup, earlier->kept);
    if (e.code != kErrExists) break;
  }
  if (!e.Failed()) return e;
  for (int n = 0; n < kTempNameTries; ++n) {
    earlier->kept = TempName(backup, "gvold", n);
    FileInfo there;
    // A rename would replace whatever a run cut short left there.
    if (!fs.Stat(earlier->kept, false, &there).Failed()) continue;
    e = fs.Rename(backup, earlier->kept);
    if (e.code != kErrExists) break;
  }
  earlier->moved = !e.Failed();
  if (e.Failed()) earlier->kept.clear();
  return e;
}

// Puts the earlier backup back under its name. When that fails, its second
// name is kept and named, since it is the last copy.
void RestoreBackup(FileSystem& fs, const std::string& backup, const EarlierBackup& earlier,
                   std::vector<ReplaceWarning>* warnings) {
  if (earlier.isMenu) return;
  if (!earlier.existed) {
    RemoveOrWarn(fs, backup, warnings);
    return;
  }
  SysError e = fs.Rename(earlier.kept, backup);
  if (e.Failed()) warnings->push_back({Kind::kEarlierMoved, earlier.kept, e});
}

// Puts the work file's text under `target` by rename: the work file itself
// when it lies on the target's file system, a synced copy beside the target
// otherwise. `*workMoved` tells whether the work file is gone.
SysError PutInPlace(FileSystem& fs, const ReplacePaths& paths, const std::string& target,
                    const HeldFiles& held, bool* workMoved, std::string* failedFile,
                    std::vector<ReplaceWarning>* warnings) {
  *workMoved = false;
  FileInfo work;
  FileInfo dir;
  SysError e = fs.Stat(paths.work, false, &work);
  if (e.Failed()) {
    *failedFile = paths.work;
    return e;
  }
  // Only the file that was written, never whatever its name names now; a
  // link to it (not followed here) is no regular file.
  bool renameWork = work.regular && SameFile(work, held.workInfo) &&
                    !fs.Stat(DirName(target), true, &dir).Failed() && dir.device == work.device;
  if (renameWork) {
    e = fs.Rename(paths.work, target);
    if (!e.Failed()) {
      *workMoved = true;
      return e;
    }
    if (e.code != kErrCrossDevice) {
      *failedFile = target;
      return e;
    }
  }
  std::string temp;
  e = CloneBeside(fs, *held.work, paths.work, target, "gvnew", Clone::kCopy, held, &temp, warnings);
  if (e.Failed()) {
    *failedFile = temp;
    return e;
  }
  e = fs.Rename(temp, target);
  if (e.Failed()) {
    RemoveOrWarn(fs, temp, warnings);
    *failedFile = target;
  }
  return e;
}

}  // namespace

ReplaceOutcome Protect(const HeldFiles& held) {
  ReplaceOutcome outcome;
  SysError e = GiveProtection(*held.work, held, &outcome.warnings);
  if (e.Failed()) return Failed(ReplaceStep::kProtect, e, "", {});
  return outcome;
}

ReplaceOutcome ReplaceMenu(FileSystem& fs, const ReplacePaths& paths, const HeldFiles& held) {
  std::vector<ReplaceWarning> warnings;
  std::string target;
  SysError e = fs.ResolveLinks(paths.menu, &target);
  if (e.Failed()) return Failed(ReplaceStep::kBackup, e, paths.menu, warnings);

  EarlierBackup earlier;
  FileInfo backupInfo;
  e = fs.Stat(paths.backup, false, &backupInfo);
  // Only a backup known to be missing may be missing: any other doubt could
  // cost the earlier backup.
  if (e.Failed() && e.code != kErrFileNotFound) {
    return Failed(ReplaceStep::kBackup, e, paths.backup, warnings);
  }
  if (!e.Failed()) {
    earlier.existed = true;
    earlier.isMenu = NameLeadsTo(fs, paths.backup, held.menuInfo);
  }

  // A backup that is a second name of the menu already holds the old text.
  if (!earlier.isMenu) {
    // The new backup, complete under a name of its own first.
    std::string newBackup;
    e = CloneBeside(fs, *held.menu, target, paths.backup, "gvnew", Clone::kLinkOrCopy, held,
                    &newBackup, &warnings);
    if (e.Failed()) return Failed(ReplaceStep::kBackup, e, newBackup, warnings);

    if (earlier.existed) {
      e = KeepEarlier(fs, paths.backup, &earlier);
      if (e.Failed()) {
        RemoveOrWarn(fs, newBackup, &warnings);
        return Failed(ReplaceStep::kBackup, e, paths.backup, warnings);
      }
    }
    e = fs.Rename(newBackup, paths.backup);
    if (e.Failed()) {
      RemoveOrWarn(fs, newBackup, &warnings);
      // Where a link kept it, the earlier backup never left its name.
      if (earlier.moved) {
        RestoreBackup(fs, paths.backup, earlier, &warnings);
      } else if (earlier.existed) {
        RemoveOrWarn(fs, earlier.kept, &warnings);
      }
      return Failed(ReplaceStep::kBackup, e, paths.backup, warnings);
    }
    // The backup must be durable before the menu changes.
    e = fs.SyncDirectory(DirName(paths.backup));
    if (e.Failed()) {
      RestoreBackup(fs, paths.backup, earlier, &warnings);
      return Failed(ReplaceStep::kBackup, e, DirName(paths.backup), warnings);
    }
  }

  // Windows will not rename onto a file that is open, even by this run;
  // the run still holds the menu's lock, which outlives the open file.
  if (fs.RenameNeedsTargetClosed()) (void)held.menu->Close();
  bool workMoved = false;
  std::string failedFile;
  e = PutInPlace(fs, paths, target, held, &workMoved, &failedFile, &warnings);
  if (e.Failed()) {
    RestoreBackup(fs, paths.backup, earlier, &warnings);
    return Failed(ReplaceStep::kReplace, e, failedFile, warnings);
  }

  ReplaceOutcome outcome;
  outcome.replaced = true;
  outcome.warnings = std::move(warnings);
  SysError synced = fs.SyncDirectory(DirName(target));
  if (synced.Failed()) outcome.warnings.push_back({Kind::kNotSynced, DirName(target), synced});
  if (earlier.existed && !earlier.isMenu) RemoveOrWarn(fs, earlier.kept, &outcome.warnings);
  if (!workMoved && NameLeadsTo(fs, paths.work, held.workInfo)) {
    RemoveOrWarn(fs, paths.work, &outcome.warnings);
  }
  // Only this name was given the new text.
  unsigned names = held.menuInfo.links - (earlier.isMenu ? 1 : 0);
  if (names > 1) outcome.warnings.push_back({Kind::kOtherNames, paths.menu, {}, names});
  return outcome;
}

}  // namespace gv
