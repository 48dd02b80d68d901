// Keeps the old menu under its backup name and puts the work file's text in
// the menu's place, so that at every instant the menu's name holds either
// the whole old text or the whole new text, and once it holds the new text
// the backup holds the old.
#ifndef GVMENU_REPLACE_REPLACE_MENU_H_
#define GVMENU_REPLACE_REPLACE_MENU_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "replace/held_locks.h"
#include "replace/leftovers.h"

namespace gv {

// A file by its name inside a directory the run holds.
struct Entry {
  Entry() = default;
  Entry(Directory* in, std::string named) : dir(in), name(std::move(named)) {}
  Directory* dir = nullptr;
  std::string name;
  // The file the run made under this name, where `made`: only while the
  // name still leads to it is it the run's to remove.
  FileInfo file;
  bool made = false;
  // The name to show.
  std::string Shown() const;
};

struct ReplacePaths {
  Entry menu;    // the file the menu's name resolves to: a symbolic link is kept
  Entry backup;  // beside the menu's name as typed
  Entry work;
};

// The two files the run has open, the work file with the whole new
// text written, for its owner alone. It gets the menu's owner, permission
// bits, access rules and attributes through its descriptor once its text
// has a name beside the menu, and is synced with them before that name
// takes the menu's place.
struct OpenFiles {
  File* menu = nullptr;
  FileInfo menuInfo;  // of the open menu
  File* work = nullptr;
  FileInfo workInfo;  // of the open work file
  // What the backup's name held at the run's own look under its lock, where
  // it made one: the replacement starts from it, and a file server is not
  // asked the same again.
  bool backupLooked = false;
  SysError backupLook;  // kErrFileNotFound where nothing was there
  FileInfo backupInfo;
  // Where one of the run's temporary names beside the menu is taken, a run
  // cut short may have left it: cleared, and the name tried again.
  LeftoverSweep* leftovers = nullptr;
  // The run's locks, asked before every step others can see; none where the
  // replacement runs on its own.
  HeldLocks* locks = nullptr;
  // What the run learnt of the file system on its way, so that it asks once.
  struct Learnt* learnt = nullptr;
};

// Fall-backs found at run time, for the rest of the run; each is said once.
struct Learnt {
  // A new link's name led to a file of its own (a file-server client that
  // gives each name its own inode number, or one link where there are two):
  // its text is copied instead.
  bool noLinks = false;
  // The step that failed last failed on a call on the menu itself (its
  // attributes could not be read), which the report names then.
  bool failedOnMenu = false;
};

enum class ReplaceStep {
  kNone,
  kMenuChanged,  // another program put another file under the menu's name: nothing was changed
  kProtect,      // the menu's access rules could not be given to the new text: nothing was changed
  kBackup,       // the old menu could not be kept: nothing was changed
  kReplace,      // the new text could not take the menu's place: nothing was changed
  kLockLost,     // the run no longer held a lock: it stopped, and left its names as they were
};

// Something that went wrong without changing the outcome.
struct ReplaceWarning {
  enum class Kind {
    kNotRemoved,     // a file of ours stays behind
    kNotSynced,      // the menu was replaced; its directory could not be synced
    kAttributeLost,  // an attribute of the menu could not be kept
    kOtherNames,     // the menu's other hard links keep the old text
    kEarlierMoved,   // the earlier backup could not be put back under its name
    kEarlierNumbered,  // the earlier backup held another text: it is kept as `file`
    kOwnerLost,      // the menu's owner or group could not be kept (`file` says which)
    kDisplaced,      // the file another program put under the menu's name is now `file`
    kOldMenuNumbered,  // the old menu held bytes the new text does not: it is kept as `file`
    kLinksCopied,      // links in the directory `file` give each name a file of its own
  };
  Kind kind;
  std::string file;
  SysError error;
  unsigned count = 0;  // kOtherNames: how many names the menu had
};

struct ReplaceOutcome {
  bool replaced = false;
  bool backupKept = false;  // the backup was left as it was (BackupRule::kKeepExisting)
  ReplaceStep failedStep = ReplaceStep::kNone;
  SysError error;
  std::string file;  // the file the failing step worked on
  bool workKept = true;  // on a failure: the work file keeps the new text
  // Where the run lost a lock (ReplaceStep::kLockLost, or after the menu
  // was replaced): its lock file, and the names of the run's own it left.
  std::string lostLock;
  SysError loss;
  std::vector<std::string> left;
  std::vector<ReplaceWarning> warnings;
};

enum class BackupRule {
  kFromOldMenu,   // the old menu becomes the backup
  kKeepExisting,  // an existing backup stays as it is: it holds the menu from
                  // before GLENTAVOR, which the old menu no longer is
};

// Whether the old menu holds bytes that neither the new text nor a backup
// that stays keeps.
enum class OldMenu {
  kMayGo,  // the new text keeps every byte of its own, as it was
  kKeep,   // it does not (case, line ends, bytes behind a ^Z): where the
           // backup stays as it is, the old menu is first kept as the next
           // numbered backup beside it
};

// Keeps the old menu and puts the new text in place. The open menu must
// still be the file the menu's entry names, before the backup and again
// before the rename: a menu another program replaced meanwhile is left
// alone. With kKeepExisting a missing backup is made as with kFromOldMenu.
ReplaceOutcome ReplaceMenu(FileSystem& fs, const ReplacePaths& paths, const OpenFiles& files,
                           BackupRule rule = BackupRule::kFromOldMenu,
                           OldMenu old = OldMenu::kMayGo);

}  // namespace gv

#endif  // GVMENU_REPLACE_REPLACE_MENU_H_
