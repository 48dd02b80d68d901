#include "driver/hold_files.h"

#include "driver/driver.h"
#include "menu/fatal_io_error.h"

namespace gv {

namespace {

// Another run may rename the file onto its menu between our open and our
// lock, more than once while many wait; this many rounds is plenty.
constexpr int kRounds = 1000;

int Refuse(Console& console, const std::string& line, int status) {
  return console.WriteLine(line) ? status : kExitInterrupted;
}

int GiveUp(Console& console, const std::string& shown) {
  return Refuse(console, "==> Gave up waiting for " + shown + ": " + CauseOf(kErrBusy) + ".",
                kErrBusy);
}

// Takes `file`, saying once that it waits when another run holds it.
// kTaken, or the status the run ends with.
int Take(File& file, Console& console, const std::string& shown, bool* said, Place place) {
  SysError e = file.Lock(false);
  if (e.code == kErrBusy) {
    if (!*said) {
      *said = true;
      if (!console.WriteLine("==> Waiting for " + shown + ", which another run is using.")) {
        return kExitInterrupted;
      }
    }
    e = file.Lock(true);
  }
  if (e.code == kErrInterrupted) {
    (void)console.CheckBreak();  // shows "^C"
    return kExitInterrupted;
  }
  if (e.code == kErrBusy) return GiveUp(console, shown);
  ThrowIfFailed(e, place);
  return kTaken;
}

// Why the work file `info` must not be used, or "" when it may.
std::string Unfit(FileSystem& fs, const std::string& work, const FileInfo& info) {
  if (!info.regular) {
    return "==> " + work + " is not a regular file: the work file must be one. Remove it first.";
  }
  if (info.owner != fs.CurrentUser()) {
    return "==> " + work +
           " belongs to another user, who could read the menu through it: "
           "remove it first.";
  }
  return "";
}

}  // namespace

int TakeWorkFile(FileSystem& fs, Console& console, const std::string& work,
                 const std::string& menuPath, const std::string& backupPath, HeldFile* held) {
  bool said = false;
  for (int round = 0; round < kRounds; ++round) {
    FileInfo menu;
    ThrowIfFailed(fs.Stat(menuPath, true, &menu), kPlaceOpenMenu);
    // Refused before it is even opened, where that can be seen already.
    FileInfo existing;
    if (!fs.Stat(work, true, &existing).Failed()) {
      std::string unfit = Unfit(fs, work, existing);
      if (!unfit.empty()) return Refuse(console, unfit, kErrAccessDenied);
    }
    // Never more readable than the menu, from its first instant on.
    ThrowIfFailed(fs.OpenOrCreate(work, menu.mode & 0666, &held->file, &held->created),
                  kPlaceCreateWork);
    ThrowIfFailed(held->file->Info(&held->info), kPlaceCreateWork);
    const FileInfo& info = held->info;
    std::string why = Unfit(fs, work, info);
    if (!why.empty()) return Refuse(console, why, kErrAccessDenied);
    FileInfo backup;
    if (SameFile(info, menu) ||
        (!fs.Stat(backupPath, true, &backup).Failed() && SameFile(info, backup))) {
      return Refuse(console,
                    "==> " + work +
                        " is another name of the menu or of its backup: "
                        "writing it would destroy them. Remove it first.",
                    kExitNameClash);
    }
    int taken = Take(*held->file, console, work, &said, kPlaceCreateWork);
    if (taken != kTaken) return taken;
    if (NameLeadsTo(fs, work, info)) return kTaken;
    (void)held->file->Close();
  }
  return GiveUp(console, work);
}

void DropUnusedWorkFile(FileSystem& fs, const std::string& work, HeldFile* held) {
  if (!held->created || !held->file) return;
  // Only the file this run made, and only while the lock still holds it.
  if (NameLeadsTo(fs, work, held->info)) (void)fs.Remove(work);
  (void)held->file->Close();
}

void PrepareWorkFile(HeldFile* work, const FileInfo& menu) {
  std::uint32_t narrowed = work->info.mode & menu.mode & 0666;
  if (narrowed != work->info.mode) ThrowIfFailed(work->file->SetMode(narrowed), kPlaceCreateWork);
  ThrowIfFailed(work->file->Truncate(), kPlaceCreateWork);
  // The new text is about as long as the menu, a little longer where lone
  // LF line ends become CR LF; what is left over is given back at the end.
  work->file->Reserve(menu.size + menu.size / 4);
  ThrowIfFailed(work->file->Info(&work->info), kPlaceCreateWork);
}

int TakeMenu(FileSystem& fs, Console& console, const std::string& menuPath,
             const std::string& menuName, HeldFile* held) {
  bool said = false;
  for (int round = 0; round < kRounds; ++round) {
    ThrowIfFailed(fs.OpenUpdate(menuPath, &held->file), kPlaceOpenMenu);
    ThrowIfFailed(held->file->Info(&held->info), kPlaceOpenMenu);
    if (!held->info.regular) {
      throw FatalIoError(kErrAccessDenied, kPlaceOpenMenu, "not a regular file");
    }
    int taken = Take(*held->file, console, menuName, &said, kPlaceOpenMenu);
    if (taken != kTaken) return taken;
    // The run before this one may have put its new text in place meanwhile:
    // that text is the one to read.
    if (NameLeadsTo(fs, menuPath, held->info)) return kTaken;
    (void)held->file->Close();
  }
  return GiveUp(console, menuName);
}

}  // namespace gv
