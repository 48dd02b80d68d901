// Finds, at a line start, how many bytes of whole lines the pass may copy
// in one upper-casing sweep: lines ended by CR LF or a lone LF that hold no
// ^Z and that the pass has no reason to look at, none of them the menu's
// last line; and copies them so.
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

// Writes plain lines, [from, from + size), upper-cased and each ended by
// CR LF: a lone LF gets a CR in front. `size` must not end between a CR and
// its LF. Answers the bytes written, at most 2 * size. Reads and writes up
// to kBufferSlack - 1 bytes beyond the ends.
std::size_t UpperCopyLines(unsigned char* to, const unsigned char* from, std::size_t size);

}  // namespace gv

#endif  // GVMENU_MENU_PLAIN_LINES_H_
