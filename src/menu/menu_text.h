// The texts the rewrite pass recognises, and the one case change it makes.
#ifndef GVMENU_MENU_MENU_TEXT_H_
#define GVMENU_MENU_MENU_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace gv {

constexpr std::string_view kSectionLabel = "***POP10";
constexpr std::string_view kOldBlockTitle = "[* GV *]";
constexpr std::string_view kOldBlockReturn = "[* GV *]^C^C$P10=POP10 $P10=*";

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;  // ^Z

// a-z become A-Z; every other byte, 80h and above included, stays.
constexpr unsigned char UpperByte(unsigned char c) {
  return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) ? 0x20 : 0));
}

std::string UpperText(std::string_view text);

// Upper-cases `size` bytes from `from` into `to`.
void UpperCopy(unsigned char* to, const unsigned char* from, std::size_t size);

// Whether the upper-case form of `line` is `text` exactly.
bool UpperEquals(const unsigned char* line, std::size_t size, std::string_view text);

// Whether the upper-case form of `line` begins with `text`.
bool UpperStartsWith(const unsigned char* line, std::size_t size, std::string_view text);

}  // namespace gv

#endif  // GVMENU_MENU_MENU_TEXT_H_
