#include "replace/replace_menu.h"

#include <memory>
#include <vector>

#include "platform/path.h"

namespace gv {

namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{256} * 1024;
constexpr int kTempNameTries = 100;

std::string TempName(const std::string& beside, const char* tag, int n) {
  std::string name = beside + "." + tag;
  if (n > 0) name += std::to_string(n);
  return name;
}

SysError CopyContents(File& from, File& to) {
  std::vector<unsigned char> buffer(kCopyBufferSize);
  for (;;) {
    std::size_t got = 0;
    SysError e = from.Read(buffer.data(), buffer.size(), &got);
    if (e.Failed() || got == 0) return e;
    e = to.Write(buffer.data(), got);
    if (e.Failed()) return e;
  }
}

// Owner first: changing it may clear the set-id bits that the mode restores.
void TakeOwnerAndMode(FileSystem& fs, const std::string& path, const FileInfo& like,
                      SysError* error) {
  // Only root can give a file away; anybody else keeps the file as theirs.
  (void)fs.SetOwner(path, like.owner, like.group);
  *error = fs.SetMode(path, like.mode);
}

// Writes a complete, synced copy of `from` under the new name `to`, with the
// owner and mode of `like`. Nothing is left under `to` on failure.
SysError CopyToNew(FileSystem& fs, const std::string& from, const std::string& to,
                   const FileInfo& like) {
  std::unique_ptr<File> out;
  SysError e = fs.CreateNew(to, like.mode & 0777, &out);
  if (e.Failed()) return e;
  std::unique_ptr<File> in;
  e = fs.OpenRead(from, &in);
  if (!e.Failed()) e = CopyContents(*in, *out);
  if (!e.Failed()) e = out->Sync();
  SysError closed = out->Close();
  if (!e.Failed()) e = closed;
  if (in) (void)in->Close();
  if (!e.Failed()) TakeOwnerAndMode(fs, to, like, &e);
  if (e.Failed()) (void)fs.Remove(to);
  return e;
}

enum class Clone { kLinkOrCopy, kCopy };

// A new name beside `beside` that holds the bytes of `from`: with kLinkOrCopy
// a second link to the same file where the file system allows it (the
// cheapest complete copy there is), a real copy otherwise. `*made` is the name.
SysError CloneBeside(FileSystem& fs, const std::string& from, const std::string& beside,
                     const char* tag, const FileInfo& like, Clone how, std::string* made) {
  SysError e;
  for (int n = 0; n < kTempNameTries; ++n) {
    *made = TempName(beside, tag, n);
    if (how == Clone::kLinkOrCopy) {
      e = fs.Link(from, *made);
      if (!e.Failed()) return e;
      if (e.code == kErrExists) continue;
    }
    e = CopyToNew(fs, from, *made, like);
    if (e.code != kErrExists) return e;
  }
  return e;
}

ReplaceOutcome Failed(ReplaceStep step, SysError error, const std::string& file) {
  ReplaceOutcome outcome;
  outcome.failedStep = step;
  outcome.error = std::move(error);
  outcome.file = file;
  return outcome;
}

// The backup as it is to be taken back if the menu cannot be replaced.
struct EarlierBackup {
  bool existed = false;
  std::string kept;  // a second name for it, "" when none could be made
};

void RestoreBackup(FileSystem& fs, const std::string& backup, const EarlierBackup& earlier) {
  if (!earlier.existed) {
    (void)fs.Remove(backup);
  } else if (!earlier.kept.empty()) {
    (void)fs.Rename(earlier.kept, backup);
  }
}

// Puts the work file's text under `target` by rename: the work file itself
// when it lies on the target's file system, a synced copy beside the target
// otherwise. `*workMoved` tells whether the work file is gone.
SysError PutInPlace(FileSystem& fs, const ReplacePaths& paths, const std::string& target,
                    const FileInfo& menuInfo, bool* workMoved, std::string* failedFile) {
  *workMoved = false;
  FileInfo work;
  FileInfo dir;
  SysError e = fs.Stat(paths.work, false, &work);
  if (e.Failed()) {
    *failedFile = paths.work;
    return e;
  }
  bool sameFileSystem = !fs.Stat(DirName(target), true, &dir).Failed() &&
                        dir.device == work.device && work.regular && !work.symlink;
  if (sameFileSystem) {
    TakeOwnerAndMode(fs, paths.work, menuInfo, &e);
    if (!e.Failed()) e = fs.Rename(paths.work, target);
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
  // A copy, never a link: the work file may itself be a link to elsewhere.
  e = CloneBeside(fs, paths.work, target, "gvnew", menuInfo, Clone::kCopy, &temp);
  if (e.Failed()) {
    *failedFile = temp;
    return e;
  }
  e = fs.Rename(temp, target);
  if (e.Failed()) {
    (void)fs.Remove(temp);
    *failedFile = target;
  }
  return e;
}

}  // namespace

ReplaceOutcome ReplaceMenu(FileSystem& fs, const ReplacePaths& paths) {
  std::string target;
  FileInfo menuInfo;
  SysError e = fs.ResolveLinks(paths.menu, &target);
  if (!e.Failed()) e = fs.Stat(target, true, &menuInfo);
  if (e.Failed()) return Failed(ReplaceStep::kBackup, e, paths.menu);

  // The new backup, complete under a name of its own first.
  std::string newBackup;
  e = CloneBeside(fs, target, paths.backup, "gvnew", menuInfo, Clone::kLinkOrCopy, &newBackup);
  if (e.Failed()) return Failed(ReplaceStep::kBackup, e, paths.backup);

  EarlierBackup earlier;
  FileInfo backupInfo;
  if (!fs.Stat(paths.backup, false, &backupInfo).Failed()) {
    earlier.existed = true;
    if (CloneBeside(fs, paths.backup, paths.backup, "gvold", backupInfo, Clone::kLinkOrCopy,
                    &earlier.kept)
            .Failed()) {
      earlier.kept.clear();
    }
  }
  auto dropKept = [&] {
    if (!earlier.kept.empty()) (void)fs.Remove(earlier.kept);
  };

  e = fs.Rename(newBackup, paths.backup);
  if (e.Failed()) {
    (void)fs.Remove(newBackup);
    dropKept();
    return Failed(ReplaceStep::kBackup, e, paths.backup);
  }
  // The backup must be durable before the menu changes.
  e = fs.SyncDirectory(DirName(paths.backup));
  if (e.Failed()) {
    RestoreBackup(fs, paths.backup, earlier);
    dropKept();
    return Failed(ReplaceStep::kBackup, e, paths.backup);
  }

  bool workMoved = false;
  std::string failedFile;
  e = PutInPlace(fs, paths, target, menuInfo, &workMoved, &failedFile);
  if (e.Failed()) {
    RestoreBackup(fs, paths.backup, earlier);
    dropKept();
    return Failed(ReplaceStep::kReplace, e, failedFile);
  }

  ReplaceOutcome outcome;
  outcome.replaced = true;
  auto cleanUp = [&](SysError error, const std::string& file,
                     ReplaceStep step = ReplaceStep::kCleanUp) {
    if (error.Failed() && !outcome.error.Failed()) {
      outcome.failedStep = step;
      outcome.error = std::move(error);
      outcome.file = file;
    }
  };
  cleanUp(fs.SyncDirectory(DirName(target)), DirName(target), ReplaceStep::kSync);
  if (!earlier.kept.empty()) cleanUp(fs.Remove(earlier.kept), earlier.kept);
  if (!workMoved) cleanUp(fs.Remove(paths.work), paths.work);
  return outcome;
}

}  // namespace gv
