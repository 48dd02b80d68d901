// The GLENTAVOR pull-down menu: 165 fixed lines around the path prefix.
#ifndef GVMENU_MENU_PULLDOWN_BLOCK_H_
#define GVMENU_MENU_PULLDOWN_BLOCK_H_

#include "menu/line_writer.h"
#include "menu/pass_state.h"

namespace gv {

constexpr int kPulldownBlockLines = 165;

// Writes the whole block with state.pathPrefix, then sets state.blockWritten.
void WritePulldownBlock(LineWriter& out, PassState& state);

}  // namespace gv

#endif  // GVMENU_MENU_PULLDOWN_BLOCK_H_
