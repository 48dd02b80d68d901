#include "menu/plain_lines.h"

#include <cstdint>

#include "menu/menu_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gv {

#ifdef __SSE2__

namespace {

constexpr std::size_t kBlock = 64;

// Bit n: byte n of the 64 at `data` is `c`.
std::uint64_t Mask(const __m128i (&v)[4], char c) {
  const __m128i m = _mm_set1_epi8(c);
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    auto part = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], m)));
    bits |= std::uint64_t{part} << (16 * k);
  }
  return bits;
}

// Bit n: a line starting at byte n might need a look. Two or three bytes of
// the title or the label are checked; those that run into the next block
// count as matching.
std::uint64_t LookAt(const __m128i (&v)[4], bool pop10Seen) {
  std::uint64_t star = Mask(v, '*');
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  constexpr std::uint64_t kTop2 = std::uint64_t{3} << 62;
  if (pop10Seen) return Mask(v, '[') & ((star >> 1) | kTopBit);   // "[*"
  return star & ((star >> 1) | kTopBit) & ((star >> 2) | kTop2);  // "***"
}

int HighestBit(std::uint64_t bits) { return 63 - __builtin_clzll(bits); }

constexpr std::uint64_t kTop1 = std::uint64_t{1} << 63;

}  // namespace

std::size_t PlainLinesLength(const unsigned char* data, std::size_t size, bool pop10Seen) {
  std::size_t plainEnd = 0;   // the last line start before anything that stops the sweep
  std::uint64_t carryLf = 1;  // data begins a line
  for (std::size_t i = 0; i < size; i += kBlock) {
    __m128i v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * k));
    }
    std::uint64_t cr = Mask(v, static_cast<char>(kCr));
    std::uint64_t lf = Mask(v, static_cast<char>(kLf));
    std::uint64_t starts = (lf << 1) | carryLf;
    // The byte after the block, for a CR at its end: inside the data or in
    // the slack, where the end of the data stops the sweep anyway.
    std::uint64_t lfNext = data[i + kBlock] == kLf ? kTop1 : 0;
    // A CR without its LF, a ^Z, a line to look at, and the end of the data
    // each stop the sweep.
    std::uint64_t stop = Mask(v, static_cast<char>(kEndOfText)) | (cr & ~((lf >> 1) | lfNext)) |
                         (starts & LookAt(v, pop10Seen));
    if (size - i < kBlock) stop |= ~std::uint64_t{0} << (size - i);
    if (stop != 0) {
      // Only lines that end before the first stop, and are not the line
      // right in front of it, are plain.
      std::uint64_t before = starts & ((std::uint64_t{1} << __builtin_ctzll(stop)) - 1);
      if (before != 0) plainEnd = i + static_cast<std::size_t>(HighestBit(before));
      return plainEnd;
    }
    if (starts != 0) plainEnd = i + static_cast<std::size_t>(HighestBit(starts));
    carryLf = lf >> 63;
  }
  return plainEnd;
}

std::size_t UpperCopyLines(unsigned char* to, const unsigned char* from, std::size_t size) {
  std::size_t out = 0;
  std::uint64_t carryCr = 0;
  for (std::size_t i = 0; i < size; i += kBlock) {
    __m128i v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16 * k));
    }
    std::size_t n = size - i < kBlock ? size - i : kBlock;
    std::uint64_t cr = Mask(v, static_cast<char>(kCr));
    std::uint64_t lone = Mask(v, static_cast<char>(kLf)) & ~((cr << 1) | carryCr);
    if (n < kBlock) lone &= (std::uint64_t{1} << n) - 1;
    carryCr = cr >> 63;
    if (lone == 0) {
      // The common block of CR LF lines, or of a long line: one sweep.
      for (std::size_t k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + out + 16 * k), UpperBlock(v[k]));
      }
      out += n;
      continue;
    }
    // Each stretch up to a lone LF, then its CR; a stretch is stored in
    // whole vectors, which the next one overwrites from where it ends.
    std::size_t from0 = 0;
    while (lone != 0) {
      auto at = static_cast<std::size_t>(__builtin_ctzll(lone));
      lone &= lone - 1;
      UpperCopy(to + out, from + i + from0, at - from0);
      out += at - from0;
      to[out++] = kCr;
      from0 = at;
    }
    UpperCopy(to + out, from + i + from0, n - from0);
    out += n - from0;
  }
  return out;
}

#else

std::size_t PlainLinesLength(const unsigned char*, std::size_t, bool) { return 0; }

std::size_t UpperCopyLines(unsigned char* to, const unsigned char* from, std::size_t size) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (from[i] == kLf && (i == 0 || from[i - 1] != kCr)) to[out++] = kCr;
    to[out++] = UpperByte(from[i]);
  }
  return out;
}

#endif

}  // namespace gv
