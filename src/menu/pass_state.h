// What one pass over the menu is given and what it finds: the GLENTAVOR
// directory the block names, and what the pass met on its way. The look
// decides how a run ends; the tests and the fuzzer hold the pass's
// findings against it.
#ifndef GVMENU_MENU_PASS_STATE_H_
#define GVMENU_MENU_PASS_STATE_H_

#include <string>

namespace gv {

struct PassState {
  std::string pathPrefix;  // as the block names it, upper-cased
  bool blockWritten = false;
  bool pop10Seen = false;      // a section label was met before the last line
  bool blockReplaced = false;  // an old block was met and replaced
  // The text written does not keep every byte of the menu's own as it was:
  // a lower-case letter outside the blocks replaced, a line end other than
  // CR LF, bytes behind the ^Z that ends the menu.
  bool textChanged = false;
};

}  // namespace gv

#endif  // GVMENU_MENU_PASS_STATE_H_
