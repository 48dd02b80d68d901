#include "platform/printable.h"

#include <cstdio>

namespace gv {

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escaped[8];
    if (c < 0x20 || c == 0x7F) {
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
      ++i;
    } else {
      shown += static_cast<char>(c);
      continue;
    }
    shown += escaped;
  }
  return shown;
}

}  // namespace gv
