// The rewrite pass: the menu, upper-cased line by line, with the pull-down
// block in the POP10 area.
#ifndef GVMENU_MENU_REWRITE_H_
#define GVMENU_MENU_REWRITE_H_

#include "menu/block_check.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/pass_state.h"

namespace gv {

// Copies every line from `in` to `out` in upper case. An old block behind a
// POP10 label is replaced by a fresh one; a menu without a label gets one and
// the block at its end. Sets state.pop10Seen, state.blockReplaced,
// state.textChanged and, through the block writer, state.blockWritten;
// state.found counts the old blocks as the look does, and where `check` is
// given, it judges each of them, so that the pass tells what the look would
// have told: whether the menu held its block already. Does not flush `out`.
void RewriteMenu(LineReader& in, LineWriter& out, PassState& state, BlockCheck* check = nullptr);

}  // namespace gv

#endif  // GVMENU_MENU_REWRITE_H_
