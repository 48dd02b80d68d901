#include "platform/printable.h"

#include <cstdio>

namespace gv {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 where there is
// none; its code point in `*cp`.
std::size_t Sequence(std::string_view text, std::size_t at, unsigned* cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || at + n > text.size()) return 0;
  unsigned value = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[n] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *cp = value;
  return n;
}

// Characters that move the cursor, change what the terminal does, turn the
// text around or show nothing: C1 controls, direction marks and overrides,
// line and paragraph separators, invisible formatting, tags.
bool Controls(unsigned cp) {
  struct Range {
    unsigned first;
    unsigned last;
  };
  static constexpr Range kInvisible[] = {
      {0x80, 0x9F},       {0xAD, 0xAD},       {0x34F, 0x34F},     {0x600, 0x605},
      {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& r : kInvisible) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char escaped[12];
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    unsigned cp = 0;
    std::size_t n = c >= 0x80 ? Sequence(text, i, &cp) : 0;
    if (n > 0 && !Controls(cp)) {
      shown.append(text.substr(i, n));
    } else if (n > 0) {
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04X", cp);
      shown += escaped;
    } else {
      // A control byte, or a byte of no character: a terminal may still
      // take 9Bh for the start of a command.
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
      n = 1;
    }
    i += n;
  }
  return shown;
}

}  // namespace gv
