// Runs that overlap take turns: each holds the turn of its work file's
// directory, then the turn of its menu, from before it creates or reads
// them until the menu has been replaced. Always in that order, so that no
// two runs wait on each other. The turns are lock files of their own beside
// the work file and the menu, so that neither file is ever held open by
// another run when it is renamed, and only those who may write the menu's
// directory (and so replace the menu) can take them.
#ifndef GVMENU_DRIVER_HOLD_FILES_H_
#define GVMENU_DRIVER_HOLD_FILES_H_

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/file_system.h"
#include "replace/replace_menu.h"

namespace gv {

struct HeldFile {
  std::unique_ptr<File> file;
  FileInfo info;
  bool created = false;  // by this run
};

// Everything a run holds, given up in the reverse order.
struct RunHold {
  std::unique_ptr<Directory> workDir;    // the current directory
  std::unique_ptr<Directory> menuDir;    // where the file the menu's name resolves to lies
  std::unique_ptr<Directory> backupDir;  // where the menu's name, and so its backup, lies
  std::unique_ptr<Turn> workTurn;
  std::unique_ptr<Turn> menuTurn;
  std::string menuEntry;  // the menu's file name in menuDir
  HeldFile menu;
  HeldFile work;
};

// The status a run ends with when it cannot take a file, or kTaken.
constexpr int kTaken = -1;

// Takes the work file's turn, then the menu's, and opens the menu; the file
// read is the one its name resolves to once the turn is held. A failure of
// the system is a FatalIoError; one that must stop the run is said with a
// line and its status. `menuName` is the name the reports show.
int TakeMenu(FileSystem& fs, Console& console, const std::string& workName,
             const std::string& menuPath, const std::string& menuName, RunHold* hold);

// The second half of TakeMenu: the menu's turn, and the menu opened in it.
// A run (`workName` given) then removes a work file a run before left; a
// look that writes nothing (`workName` empty) changes nothing, and says
// nothing while it waits, since it prints one line.
int OpenMenuInItsTurn(FileSystem& fs, Console& console, const std::string& workName,
                      const std::string& menuPath, const std::string& menuName, RunHold* hold);

// Removes a work file that a run before left, once the work file's turn is
// held; it is refused when it is not a regular file, or is another user's
// that this run may not remove.
int RemoveLeftoverWorkFile(FileSystem& fs, Console& console, const std::string& workName,
                           Directory& dir);

// Creates the work file anew, exclusively, and gives it the menu's
// protection before its first byte.
int CreateWorkFile(FileSystem& fs, Console& console, const std::string& workName, RunHold* hold,
                   ReplaceOutcome* protection);

// Removes the work file when this run created it and has written nothing
// that the run keeps: then the run changed nothing.
void DropUnusedWorkFile(const std::string& workName, RunHold* hold);

}  // namespace gv

#endif  // GVMENU_DRIVER_HOLD_FILES_H_
