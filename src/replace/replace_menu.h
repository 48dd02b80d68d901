// Keeps the old menu under its backup name and puts the work file's text in
// the menu's place, so that at every instant the menu's name holds either
// the whole old text or the whole new text, and once it holds the new text
// the backup holds the old.
#ifndef GVMENU_REPLACE_REPLACE_MENU_H_
#define GVMENU_REPLACE_REPLACE_MENU_H_

#include <string>

#include "platform/file_system.h"

namespace gv {

struct ReplacePaths {
  std::string menu;    // as typed; a symbolic link is followed and kept
  std::string backup;  // as typed
  std::string work;
};

enum class ReplaceStep {
  kNone,
  kBackup,   // the old menu could not be kept: nothing was changed
  kReplace,  // the new text could not take the menu's place: nothing was changed
  kSync,     // the menu was replaced; its directory could not be synced
  kCleanUp,  // the menu was replaced; a file of ours could not be removed
};

struct ReplaceOutcome {
  bool replaced = false;
  ReplaceStep failedStep = ReplaceStep::kNone;
  SysError error;
  std::string file;  // the file the failing step worked on
};

ReplaceOutcome ReplaceMenu(FileSystem& fs, const ReplacePaths& paths);

}  // namespace gv

#endif  // GVMENU_REPLACE_REPLACE_MENU_H_
