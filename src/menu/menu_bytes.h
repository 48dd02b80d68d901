// The bytes that end lines and menus, and the slack behind every buffer.
// Only constants: this header is safe in code built for any processor.
#ifndef GVMENU_MENU_MENU_BYTES_H_
#define GVMENU_MENU_MENU_BYTES_H_

#include <cstddef>

namespace gv {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;  // ^Z

// The bytes behind a buffer that the block-wise loops may read or overwrite
// beyond the `size` they are given.
constexpr std::size_t kBufferSlack = 64;

}  // namespace gv

#endif  // GVMENU_MENU_MENU_BYTES_H_
