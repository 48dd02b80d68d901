#include "menu/menu_text.h"

namespace gv {

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return upper;
}

void UpperCopy(unsigned char* to, const unsigned char* from, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) to[i] = UpperByte(from[i]);
}

bool UpperStartsWith(const unsigned char* line, std::size_t size, std::string_view text) {
  if (size < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperByte(line[i]) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

bool UpperEquals(const unsigned char* line, std::size_t size, std::string_view text) {
  return size == text.size() && UpperStartsWith(line, size, text);
}

}  // namespace gv
