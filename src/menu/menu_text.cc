/*
 * Upper-cases a whole string byte by byte through UpperByte, keeping its length.
 */
#include "menu/menu_text.h"

namespace gv {

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace gv
