// The texts the rewrite pass recognises, and the one case change it makes.
#ifndef GVMENU_MENU_MENU_TEXT_H_
#define GVMENU_MENU_MENU_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "menu/menu_bytes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gv {

constexpr std::string_view kSectionLabel = "***POP10";
constexpr std::string_view kOldBlockTitle = "[* GV *]";
constexpr std::string_view kOldBlockReturn = "[* GV *]^C^C$P10=POP10 $P10=*";

// a-z become A-Z; every other byte, 80h and above included, stays.
constexpr unsigned char UpperByte(unsigned char c) {
  return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) ? 0x20 : 0));
}

std::string UpperText(std::string_view text);

#ifdef __SSE2__
// Sixteen bytes upper-cased: bytes a-z are those that, shifted down by
// 'a' + 128, fall below -128 + 26.
inline __m128i UpperBlock(__m128i v) {
  const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i caseBit = _mm_set1_epi8(0x20);
  __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
  return _mm_sub_epi8(v, _mm_and_si128(lower, caseBit));
}
#endif

// Upper-cases `size` bytes from `from` into `to`. Reads and writes up to
// kBufferSlack - 1 bytes beyond `size`: both must have that slack.
inline void UpperCopy(unsigned char* to, const unsigned char* from, std::size_t size) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i < size; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), UpperBlock(v));
  }
#else
  for (; i < size; ++i) to[i] = UpperByte(from[i]);
#endif
}

// Whether [data, data + size) holds a byte a-z, which UpperCopy changes.
inline bool HasLower(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  auto lower = [&](std::size_t at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
  };
  for (; i + 64 <= size; i += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(lower(i), lower(i + 16)),
                               _mm_or_si128(lower(i + 32), lower(i + 48)));
    if (_mm_movemask_epi8(any) != 0) return true;
  }
  for (; i + 16 <= size; i += 16) {
    if (_mm_movemask_epi8(lower(i)) != 0) return true;
  }
#endif
  for (; i < size; ++i) {
    if (UpperByte(data[i]) != data[i]) return true;
  }
  return false;
}

// Index of the first CR, LF or ^Z in [data, data + size), or size. Reads up
// to kBufferSlack - 1 bytes beyond `size`.
inline std::size_t FindLineEnd(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Whole blocks, the last one reaching into the slack; a hit there is past
  // the end and counts as none.
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i eot = _mm_set1_epi8(static_cast<char>(kEndOfText));
  for (; i < size; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_cmpeq_epi8(v, eot));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return std::min(size,
                      i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))));
    }
  }
  return size;
#else
  for (; i < size; ++i) {
    unsigned char c = data[i];
    if (c == kCr || c == kLf || c == kEndOfText) return i;
  }
  return size;
#endif
}

// Whether the upper-case form of `line` begins with `text`.
inline bool UpperStartsWith(const unsigned char* line, std::size_t size, std::string_view text) {
  if (size < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperByte(line[i]) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// Whether the upper-case form of `line` is `text` exactly.
inline bool UpperEquals(const unsigned char* line, std::size_t size, std::string_view text) {
  return size == text.size() && UpperStartsWith(line, size, text);
}

}  // namespace gv

#endif  // GVMENU_MENU_MENU_TEXT_H_
