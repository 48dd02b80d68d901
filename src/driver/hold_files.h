// Runs that overlap wait for each other: each holds the lock of its work
// file's directory and the lock of its menu's directory (one lock where
// they are one directory), from before it creates or reads anything there
// until the menu has been replaced. The lock of a directory covers every
// menu in it and every backup name they share (acad.mnu and acad.mns share
// acad.GV$). The locks are lock files of their own, so that neither the
// work file nor the menu is ever held open by another run when it is
// renamed, and only those who may write the directory (and so replace the
// menu) can take them.
//
// The menu's name is walked once; from then on the run works only on the
// directory that walk holds and the name of the file in it.
#ifndef GVMENU_DRIVER_HOLD_FILES_H_
#define GVMENU_DRIVER_HOLD_FILES_H_

#include <chrono>
#include <memory>
#include <string>

#include "driver/step.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "replace/held_locks.h"

namespace gv {

// In the current directory, which a run holds as its work file's directory.
constexpr const char* kWorkFileName = "acadmnu.$gv";
// A directory's lock file is the work file's name with this behind it.
constexpr const char* kLockFileSuffix = ".gvlock";

struct OpenedFile {
  std::unique_ptr<File> file;
  FileInfo info;
  bool created = false;  // by this run
};

// Everything a run holds, given up in the reverse order.
struct RunHold {
  std::chrono::steady_clock::time_point deadline;  // of every wait of the run
  std::unique_ptr<Directory> workDir;              // the current directory
  WalkedName menuName;                             // the menu's directory and its name there
  std::string backupEntry;                         // the backup's name in that directory
  std::unique_ptr<Lock> workLock;                  // of the current directory
  std::unique_ptr<Lock> menuLock;                  // of the menu's, where that is another
  OpenedFile menu;
  OpenedFile work;
  bool waitSaid = false;        // "Waiting for ..." was said: once a run is enough
  bool lockedOutSaid = false;   // and that some cannot open a lock file
  bool replacing = false;       // the replacement has begun: the menu may hold the new text
  bool leftoversSwept = false;  // what runs cut short left beside the menu is cleared
  HeldLocks held;               // asked before each step others can see (LocksHeld)
};

// The run's locks as it holds them now, to ask before a step that others
// can see; a loss, once found, stays.
HeldLocks& LocksHeld(RunHold* hold);

// The stop of a run that lost a lock before it changed anything beside the
// menu (154).
Stop LockLostStop(RunHold* hold);

// What the backup's name held when the run looked at it under its locks.
struct BackupLook {
  SysError error;  // kErrFileNotFound where nothing was there
  FileInfo info;
};

// How a menu is to be found.
enum class MenuUse {
  kUpdate,  // a run or a removal: the menu must be writable, and the work
            // file and the backup must not be the menu itself
  kRead,    // a check: it is only read
};

// Each step answers kGoOn, or the stop that says why the run cannot go on
// with the file; a failure of the system after the walk passed is a
// FatalIoError. `shown` is the name the reports show.

// Walks the menu's name once and checks what the walk found, before
// anything is opened for writing or created anywhere. Where a check gives
// `unwritable`, a menu that no run could update (no regular file, or out
// of reach) is not refused: `*unwritable` says why, as a run would say it,
// and the step goes on.
Step FindMenu(FileSystem& fs, const std::string& menuPath, const std::string& shown, MenuUse use,
              RunHold* hold, SysError* unwritable = nullptr);

// The first look at the walked menu, with no lock taken: the file the walk
// found opened once, for reading only, as hold->menu; where `use` is
// kUpdate, anything but a regular file is refused as the update's test
// refuses it. Whether the run may write it is asked only once it must
// (RefuseToReplace): a run that finds its block in place needs no write
// access, and opens nothing for writing that watchers would see closed.
// `*changed` where another file has the name by now, to be walked again. A
// check's failure to open it is a FatalIoError at the menu's open, which
// the check answers.
Step LookAtMenu(const std::string& shown, MenuUse use, RunHold* hold, bool* changed);

// Takes the locks, removes a work file that a run before left (where the
// system lets a file be removed while it is open, an install leaves that
// to CreateWorkFile, which finds the name taken), clears what runs cut
// short left beside the menu where the menu, or for a `removal` the backup,
// has another name (else the replacement does, where it finds a temporary
// name taken), and opens the menu; the file read is the one the walked
// name names once the locks are held. Refuses a menu that is the work file
// or would be its own backup (the names alone tell), before anything is
// removed. Says once that it waits, where it
// does, through `console`, which also tells of a Ctrl-C.
Step TakeMenu(FileSystem& fs, Console& console, const std::string& menuPath,
              const std::string& shown, bool removal, RunHold* hold);

// Clears what runs cut short left beside the walked menu, the file `menu`
// (RemoveLeftovers), and says what went, once a run: false where it had
// been cleared before. Under the locks; `*step` stops the run after a
// Ctrl-C.
bool SweepLeftovers(FileSystem& fs, Console& console, const FileInfo& menu, RunHold* hold,
                    Step* step);

// Once it is clear that the run must write, under the locks: refuses a
// menu this run may not update (its permission bits, or the system's
// answer for the open file, as the update's test says it), and a backup
// name that cannot keep the old text (a link, no regular file); `*backup`
// is what that name held, for the replacement. Nothing seen before the
// locks refuses a run: another run may have been half way then.
Step RefuseToReplace(FileSystem& fs, const std::string& shown, RunHold* hold, BackupLook* backup);

// Creates the work file anew, exclusively, for this run's user alone.
Step CreateWorkFile(FileSystem& fs, RunHold* hold);

// Removes the work file this run created, when the run is over without
// having put its text anywhere: a partial text is of no use to anybody.
// False where it may still be there, for the report to name.
bool DropWorkFile(RunHold* hold);

}  // namespace gv

#endif  // GVMENU_DRIVER_HOLD_FILES_H_
