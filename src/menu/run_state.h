// What one run knows: its two arguments and what the pass found. The pass
// fills in the findings; the driver reads them for its report.
#ifndef GVMENU_MENU_RUN_STATE_H_
#define GVMENU_MENU_RUN_STATE_H_

#include <string>

namespace gv {

struct RunState {
  std::string menuName;    // as typed until the preconditions hold, then upper-cased
  std::string pathPrefix;  // upper-cased with menuName
  bool removing = false;   // --remove: the block is taken out, not put in
  bool blockWritten = false;
  bool pop10Seen = false;  // a section label was met before the last line
  // An old block was replaced: the backup, where there is one, holds the
  // menu from before GLENTAVOR came in and is kept, unless a block held
  // lines of the user's, which only the old menu keeps.
  bool blockReplaced = false;
  bool ownLinesInBlocks = false;
};

}  // namespace gv

#endif  // GVMENU_MENU_RUN_STATE_H_
