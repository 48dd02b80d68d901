// What the console may show of a text that holds names from the disk.
#ifndef GVMENU_PLATFORM_PRINTABLE_H_
#define GVMENU_PLATFORM_PRINTABLE_H_

#include <string>
#include <string_view>

namespace gv {

// `text` with every control character written out as \xHH (C1 controls in
// UTF-8 as \u00HH): a name that holds an escape sequence or a carriage
// return could otherwise rewrite the screen, or print a line of its own.
std::string Printable(std::string_view text);

}  // namespace gv

#endif  // GVMENU_PLATFORM_PRINTABLE_H_
