// The removal pass: the menu as the rewrite pass would copy it (upper-cased,
// every line ended by CR LF), without the GLENTAVOR blocks it would replace.
// Run into a sink that keeps nothing, it tells what a run would find.
#ifndef GVMENU_MENU_REMOVE_BLOCKS_H_
#define GVMENU_MENU_REMOVE_BLOCKS_H_

#include <string>

#include "menu/block_check.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/pass_state.h"

namespace gv {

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
