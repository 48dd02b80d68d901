// What one pass over the menu is given and what it finds: the GLENTAVOR
// directory the block names, and what the pass met on its way. The look
// decides how a run ends; the tests and the fuzzer hold the pass's
// findings against it.
#ifndef GVMENU_MENU_PASS_STATE_H_
#define GVMENU_MENU_PASS_STATE_H_

#include <string>

namespace gv {

// What a pass met, as the rewrite pass meets it: the blocks it would
// replace and, where a BlockCheck looked at them, how whole they are.
struct BlockFindings {
  bool pop10Seen = false;   // a section label before the last line
  int blocks = 0;           // old blocks a run would replace
  int whole = 0;            // of those, the whole block for the prefix checked
  int otherWhole = 0;       // the whole block for another directory
  std::string otherPrefix;  // the directory of the first of those
  int withOwnLines = 0;     // blocks holding lines of the user's (BlockCheck::ownLines)
  int labelsDropped = 0;
  // With a writer: the text written does not keep every byte of the menu's
  // own as it was (PassState::textChanged).
  bool textChanged = false;
};

struct PassState {
  std::string pathPrefix;  // as the block names it, upper-cased
  bool blockWritten = false;
  bool pop10Seen = false;      // a section label was met before the last line
  bool blockReplaced = false;  // an old block was met and replaced
  // The text written does not keep every byte of the menu's own as it was:
  // a lower-case letter outside the blocks replaced, a line end other than
  // CR LF, bytes behind the ^Z that ends the menu.
  bool textChanged = false;
  // What the rewrite pass met, as the look finds it: with a BlockCheck, it
  // tells how the run ends.
  BlockFindings found;
};

}  // namespace gv

#endif  // GVMENU_MENU_PASS_STATE_H_
