// Runs that overlap take turns: each holds the work file of its directory,
// then its menu, from before it empties or reads them until the menu has
// been replaced. Always in that order, so that no two runs wait on each
// other.
#ifndef GVMENU_DRIVER_HOLD_FILES_H_
#define GVMENU_DRIVER_HOLD_FILES_H_

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/file_system.h"

namespace gv {

struct HeldFile {
  std::unique_ptr<File> file;
  FileInfo info;
  bool created = false;  // by this run
};

// The status a run ends with when it cannot take a file, or kTaken.
constexpr int kTaken = -1;

// Opens the work file without emptying it, takes it and checks that its
// name still names the file taken. A failure of the system is a
// FatalIoError; a file that must not be used is refused with a line and its
// status.
int TakeWorkFile(FileSystem& fs, Console& console, const std::string& work,
                 const std::string& menuPath, const std::string& backupPath, HeldFile* held);

// Removes a work file that this run created and has not written yet, when
// the run gives up before it was needed: then the run changed nothing.
void DropUnusedWorkFile(FileSystem& fs, const std::string& work, HeldFile* held);

// Once both files are held: narrows the work file to the menu's permission
// bits, then empties it, before the first byte of the menu goes into it.
void PrepareWorkFile(HeldFile* work, const FileInfo& menu);

// Opens the file the menu's name resolves to and takes it, again until the
// name still names the file taken. `menuName` is the name the reports show.
int TakeMenu(FileSystem& fs, Console& console, const std::string& menuPath,
             const std::string& menuName, HeldFile* held);

}  // namespace gv

#endif  // GVMENU_DRIVER_HOLD_FILES_H_
