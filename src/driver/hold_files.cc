#include "driver/hold_files.h"

#include "driver/driver.h"
#include "menu/fatal_io_error.h"

namespace gv {

namespace {

// Another run may rename the file onto its menu between our open and our
// lock, more than once while many wait; this many rounds is plenty.
constexpr int kRounds = 1000;

bool Names(FileSystem& fs, const std::string& path, const FileInfo& held) {
  FileInfo now;
  return !fs.Stat(path, true, &now).Failed() && SameFile(now, held);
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
  if (e.code == kErrBusy) {
    bool told = console.WriteLine("==> Gave up waiting for " + shown + ": " + e.cause + ".");
    return told ? e.code : kExitInterrupted;
  }
  ThrowIfFailed(e, place);
  return kTaken;
}

int Refuse(Console& console, const std::string& line, int status) {
  return console.WriteLine(line) ? status : kExitInterrupted;
}

}  // namespace

int TakeWorkFile(FileSystem& fs, Console& console, const std::string& work,
                 const std::string& menuPath, const std::string& backupPath, HeldFile* held) {
  bool said = false;
  for (int round = 0; round < kRounds; ++round) {
    FileInfo menu;
    ThrowIfFailed(fs.Stat(menuPath, true, &menu), kPlaceOpenMenu);
    // Never more readable than the menu, from its first instant on.
    ThrowIfFailed(fs.OpenOrCreate(work, menu.mode & 0666, &held->file), kPlaceCreateWork);
    ThrowIfFailed(held->file->Info(&held->info), kPlaceCreateWork);
    const FileInfo& info = held->info;
    if (!info.regular) {
      return Refuse(console,
                    "==> " + work +
                        " is not a regular file: the work file must be one. "
                        "Remove it first.",
                    kErrAccessDenied);
    }
    if (info.owner != fs.CurrentUser()) {
      return Refuse(console,
                    "==> " + work +
                        " belongs to another user, who could read the menu "
                        "through it: remove it first.",
                    kErrAccessDenied);
    }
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
    if (!Names(fs, work, info)) {
      (void)held->file->Close();
      continue;
    }
    std::uint32_t narrowed = info.mode & menu.mode & 0666;
    if (narrowed != info.mode) ThrowIfFailed(held->file->SetMode(narrowed), kPlaceCreateWork);
    ThrowIfFailed(held->file->Truncate(), kPlaceCreateWork);
    ThrowIfFailed(held->file->Info(&held->info), kPlaceCreateWork);
    return kTaken;
  }
  return Refuse(console, "==> Gave up waiting for " + work + ": file is busy.", kErrBusy);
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
    if (Names(fs, menuPath, held->info)) return kTaken;
    (void)held->file->Close();
  }
  return Refuse(console, "==> Gave up waiting for " + menuName + ": file is busy.", kErrBusy);
}

}  // namespace gv
