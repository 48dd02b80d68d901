// The removal pass: the menu as the rewrite pass would copy it (upper-cased,
// every line ended by CR LF), without the GLENTAVOR blocks it would replace.
// Run into a sink that keeps nothing, it tells what a run would find.
#ifndef GVMENU_MENU_REMOVE_BLOCKS_H_
#define GVMENU_MENU_REMOVE_BLOCKS_H_

#include <string>

#include "menu/block_check.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"

namespace gv {

// What the walk met, as the rewrite pass meets it.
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

// Copies `in` to `out` as the rewrite pass would, except that each old
// block it would replace is left out, and so is the empty line it writes
// behind a block that ends the menu. A section label is left out too where
// it is one a run adds: exactly "***POP10", right before a block, with
// nothing but blocks and empty lines behind it up to the next section label
// (a line beginning "***") or the end; where that is the end, those empty
// lines go too, since a run writes one behind a block it replaced there. A block that turns out to
// have no end is copied, as the pass copies it. Without `out` nothing is
// written, which only looks at the menu. Where `check` is given, each
// block is checked against it. Does not flush `out`.
void RemoveBlocks(LineReader& in, LineWriter* out, BlockCheck* check, BlockFindings* found);

}  // namespace gv

#endif  // GVMENU_MENU_REMOVE_BLOCKS_H_
