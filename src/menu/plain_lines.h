// Finds, at a line start, how many bytes of whole lines the pass may copy
// in one upper-casing sweep: lines ended by CR LF that hold no ^Z and that
// the pass has no reason to look at, none of them the menu's last line.
#ifndef GVMENU_MENU_PLAIN_LINES_H_
#define GVMENU_MENU_PLAIN_LINES_H_

#include <cstddef>

namespace gv {

// The length of the plain lines at the start of [data, data + size), which
// begins a line. A line needs a look when it may be a section label (before
// one was seen) or an old block's title (after). The last line before `size`
// is never counted, as whether the menu ends behind it is not known. Reads
// up to kBufferSlack - 1 bytes beyond `size`. May answer 0 whenever it
// cannot tell cheaply.
std::size_t PlainLinesLength(const unsigned char* data, std::size_t size, bool pop10Seen);

}  // namespace gv

#endif  // GVMENU_MENU_PLAIN_LINES_H_
