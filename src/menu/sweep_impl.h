// The sweep, written once for the vector width that the including file is
// compiled for (SSE2; AVX2 with -mavx2; AVX-512 with the byte and the
// expand instructions). Everything here lies in a namespace named after that
// width (GVMENU_SWEEP_WIDTH), so that code built for one width never stands
// in for another.
#ifndef GVMENU_MENU_SWEEP_IMPL_H_
#define GVMENU_MENU_SWEEP_IMPL_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "menu/menu_bytes.h"
#include "menu/sweep.h"

#ifndef GVMENU_SWEEP_WIDTH
#error "define GVMENU_SWEEP_WIDTH to the name of the vector width"
#endif

namespace gv {
namespace GVMENU_SWEEP_WIDTH {

#if defined(__AVX512BW__) && defined(__AVX512VBMI2__) && defined(__BMI2__)
#define GVMENU_SWEEP_AVX512 1
using Vec = __m512i;
constexpr std::size_t kLanes = 1;  // vectors in a block of 64 bytes
inline Vec Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
inline void Store(unsigned char* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec Splat(char c) { return _mm512_set1_epi8(c); }
inline std::uint64_t EqualBits(Vec a, Vec b) { return _mm512_cmpeq_epi8_mask(a, b); }
inline Vec Upper(Vec v) {
  __mmask64 lower = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Splat('a')), Splat(26));
  return _mm512_mask_sub_epi8(v, lower, v, Splat(0x20));
}
// Whether the 64 bytes at `p` hold no ^Z, no CR without an LF behind it and
// nowhere the start of a line to look at; reads two bytes beyond them.
inline bool NothingStops(const unsigned char* p, bool pop10Seen) {
  Vec a = Load(p);
  Vec b = Load(p + 1);
  std::uint64_t star = EqualBits(b, Splat('*'));
  std::uint64_t stop =
      EqualBits(a, Splat(static_cast<char>(kEndOfText))) |
      (EqualBits(a, Splat(static_cast<char>(kCr))) & ~EqualBits(b, Splat(static_cast<char>(kLf))));
  if (pop10Seen) {
    stop |= EqualBits(a, Splat('[')) & star;
  } else {
    stop |= EqualBits(a, Splat('*')) & star & EqualBits(Load(p + 2), Splat('*'));
  }
  return stop == 0;
}
#elif defined(__AVX2__)
using Vec = __m256i;
constexpr std::size_t kLanes = 2;
inline Vec Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}
inline void Store(unsigned char* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
inline Vec Splat(char c) { return _mm256_set1_epi8(c); }
inline std::uint64_t EqualBits(Vec a, Vec b) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}
inline Vec Upper(Vec v) {
  // a-z are the bytes that, shifted down by 'a' + 128, fall below -128 + 26.
  Vec shifted = _mm256_add_epi8(v, Splat(static_cast<char>(128 - 'a')));
  Vec lower = _mm256_cmpgt_epi8(Splat(static_cast<char>(-128 + 26)), shifted);
  return _mm256_sub_epi8(v, _mm256_and_si256(lower, Splat(0x20)));
}
inline Vec Equal(Vec a, char c) { return _mm256_cmpeq_epi8(a, Splat(c)); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }  // a and not b
inline bool None(Vec v) { return _mm256_testz_si256(v, v) != 0; }
#else
using Vec = __m128i;
constexpr std::size_t kLanes = 4;
inline Vec Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
inline void Store(unsigned char* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
inline Vec Splat(char c) { return _mm_set1_epi8(c); }
inline std::uint64_t EqualBits(Vec a, Vec b) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
inline Vec Upper(Vec v) {
  Vec shifted = _mm_add_epi8(v, Splat(static_cast<char>(128 - 'a')));
  Vec lower = _mm_cmplt_epi8(shifted, Splat(static_cast<char>(-128 + 26)));
  return _mm_sub_epi8(v, _mm_and_si128(lower, Splat(0x20)));
}
inline Vec Equal(Vec a, char c) { return _mm_cmpeq_epi8(a, Splat(c)); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(b, a); }  // a and not b
inline bool None(Vec v) { return _mm_movemask_epi8(v) == 0; }
#endif

#if !defined(GVMENU_SWEEP_AVX512)
// Whether the 64 bytes at `p` hold no ^Z, no CR without an LF behind it and
// nowhere the start of a line to look at; reads two bytes beyond them.
inline bool NothingStops(const unsigned char* p, bool pop10Seen) {
  constexpr std::size_t kStep = sizeof(Vec);
  Vec stop = Splat(0);
  for (std::size_t k = 0; k < 64; k += kStep) {
    Vec a = Load(p + k);
    Vec b = Load(p + k + 1);
    Vec star = Equal(b, '*');
    stop = Or(stop, Or(Equal(a, static_cast<char>(kEndOfText)),
                       AndNot(Equal(a, static_cast<char>(kCr)), Equal(b, static_cast<char>(kLf)))));
    stop = Or(stop, pop10Seen ? And(Equal(a, '['), star)
                              : And(And(Equal(a, '*'), star), Equal(Load(p + k + 2), '*')));
  }
  return None(stop);
}
#endif

constexpr std::size_t kBlock = 64;
constexpr std::size_t kWidth = kBlock / kLanes;
constexpr std::uint64_t kTop1 = std::uint64_t{1} << 63;
constexpr std::uint64_t kTop2 = std::uint64_t{3} << 62;

struct Block {
  Vec v[kLanes];

  explicit Block(const unsigned char* p) {
    for (std::size_t k = 0; k < kLanes; ++k) v[k] = Load(p + kWidth * k);
  }
  // Bit n: byte n is `c`.
  [[gnu::always_inline]] std::uint64_t Mask(char c) const {
    const Vec m = Splat(c);
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kLanes; ++k) bits |= EqualBits(v[k], m) << (kWidth * k);
    return bits;
  }
  [[gnu::always_inline]] void StoreUpper(unsigned char* to) const {
    for (std::size_t k = 0; k < kLanes; ++k) Store(to + kWidth * k, Upper(v[k]));
  }
};

// Bit n: a line starting at byte n might need a look. Two or three bytes of
// the title or the label are checked; those that run into the next block
// count as matching.
// `next1` and `next2` stand for the next block's first bytes, as bits 63 and
// 62-63: all set, or what those bytes are where they are known.
[[gnu::always_inline]] inline std::uint64_t LookAt(const Block& b, bool pop10Seen,
                                                   std::uint64_t next1 = kTop1,
                                                   std::uint64_t next2 = kTop2) {
  std::uint64_t star = b.Mask('*');
  if (pop10Seen) return b.Mask('[') & ((star >> 1) | next1);    // "[*"
  return star & ((star >> 1) | next1) & ((star >> 2) | next2);  // "***"
}

inline int HighestBit(std::uint64_t bits) { return 63 - __builtin_clzll(bits); }

inline std::size_t Below(std::uint64_t bits, int n) {
  return static_cast<std::size_t>(__builtin_popcountll(bits & ((std::uint64_t{1} << n) - 1)));
}

// Bytes `at` to `end` of an upper-cased block, in whole vectors that the
// next store overwrites from where this one's bytes end.
inline void StoreStretch(const unsigned char* upper, std::size_t at, std::size_t end,
                         unsigned char* to) {
  for (std::size_t k = at; k < end; k += kWidth) Store(to + (k - at), Load(upper + k));
}

#if defined(GVMENU_SWEEP_AVX512)
// An upper-cased block, `u`, with a CR put in front of each lone LF, half a
// block at a time: the bits of where the half's bytes go among the CRs are
// found by giving every byte two places (a CR's and its own) and squeezing
// out the CR places not taken; the bytes are then spread over those places
// in a vector of CRs. Answers the bytes written. (pdep and pext are slow
// only on processors that have no AVX-512 either.)
inline std::size_t StoreWithCrs(const Vec (&u)[kLanes], std::uint64_t lone, unsigned char* to) {
  constexpr std::uint64_t kOwnPlaces = 0xAAAAAAAAAAAAAAAA;  // the odd places of each pair
  const Vec crs = Splat(static_cast<char>(kCr));
  std::size_t o = 0;
  for (int half = 0; half < 2; ++half) {
    auto bits = static_cast<std::uint32_t>(lone >> (32 * half));
    std::uint64_t taken = _pdep_u64(bits, ~kOwnPlaces) | kOwnPlaces;
    std::uint64_t places = _pext_u64(kOwnPlaces, taken);
    // The upper half moved down (the masked form: g++ 12 warns about the
    // plain one's undefined start).
    Vec bytes = half == 0 ? u[0] : _mm512_maskz_shuffle_i64x2(0xFF, u[0], u[0], 0xEE);
    Store(to + o, _mm512_mask_expand_epi8(crs, places, bytes));
    o += 32 + static_cast<std::size_t>(__builtin_popcount(bits));
  }
  return o;
}
#elif defined(__AVX2__)
// For each pattern of lone LFs among eight bytes, the shuffle that spreads
// the eight (lanes 0-7) over up to sixteen with a CR (lane 8) in front of
// each of those LFs.
struct CrShuffles {
  alignas(16) unsigned char pattern[256][16] = {};
  constexpr CrShuffles() {
    for (int m = 0; m < 256; ++m) {
      int o = 0;
      for (int j = 0; j < 8; ++j) {
        if ((m >> j) & 1) pattern[m][o++] = 8;
        pattern[m][o++] = static_cast<unsigned char>(j);
      }
    }
  }
};
constexpr CrShuffles kCrShuffles;

// An upper-cased block, `u`, with a CR put in front of each lone LF, eight
// bytes at a time, without a branch, straight from the registers. Answers
// the bytes written.
inline std::size_t StoreWithCrs(const Vec (&u)[kLanes], std::uint64_t lone, unsigned char* to) {
  const __m128i crs = _mm_set1_epi8(static_cast<char>(kCr));
  std::size_t o = 0;
  auto put = [&](__m128i bytes, std::uint64_t m) {
    __m128i spread = _mm_shuffle_epi8(
        bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kCrShuffles.pattern[m & 0xFF])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + o), spread);
    o += 8 + static_cast<std::size_t>(__builtin_popcountll(m & 0xFF));
  };
  for (std::size_t k = 0; k < kLanes; ++k) {
    __m128i low = _mm256_castsi256_si128(u[k]);
    __m128i high = _mm256_extracti128_si256(u[k], 1);
    std::uint64_t bits = lone >> (kWidth * k);
    put(_mm_unpacklo_epi64(low, crs), bits);
    put(_mm_unpackhi_epi64(low, crs), bits >> 8);
    put(_mm_unpacklo_epi64(high, crs), bits >> 16);
    put(_mm_unpackhi_epi64(high, crs), bits >> 24);
  }
  return o;
}
#endif

// What a block holds for the sweep: its CRs and LFs, where its lines
// start, and where the sweep must stop: a CR without its LF, a ^Z, a line
// to look at and the end of the input.
struct Marks {
  std::uint64_t cr;
  std::uint64_t lf;
  std::uint64_t starts;
  std::uint64_t stop;
};

[[gnu::always_inline]] inline Marks MarkBlock(const Block& b, const unsigned char* in,
                                              std::size_t i, std::size_t size,
                                              std::uint64_t carryLf, bool pop10Seen,
                                              std::uint64_t next1 = kTop1,
                                              std::uint64_t next2 = kTop2) {
  Marks m;
  m.cr = b.Mask(static_cast<char>(kCr));
  m.lf = b.Mask(static_cast<char>(kLf));
  m.starts = (m.lf << 1) | carryLf;
  // The byte after the block, for a CR at its end: inside the input, or
  // in the slack, where the end of the input stops the sweep anyway.
  std::uint64_t lfNext = in[i + kBlock] == kLf ? kTop1 : 0;
  m.stop = b.Mask(static_cast<char>(kEndOfText)) | (m.cr & ~((m.lf >> 1) | lfNext)) |
           (m.starts & LookAt(b, pop10Seen, next1, next2));
  if (size - i < kBlock) m.stop |= ~std::uint64_t{0} << (size - i);
  return m;
}

// Only lines that end before the first stop, and are not the line right
// in front of it, are plain: the starts of those and of that one.
[[gnu::always_inline]] inline std::uint64_t Usable(const Marks& m) {
  return m.stop != 0 ? m.starts & ((std::uint64_t{1} << __builtin_ctzll(m.stop)) - 1) : m.starts;
}

Swept Sweep(const unsigned char* in, std::size_t size, bool pop10Seen, unsigned char* out,
            std::size_t room) {
  Swept plain;                // up to the last line start before anything that stops
  std::size_t o = 0;          // bytes written for the blocks so far
  std::uint64_t carryCr = 0;  // the block before ended with a CR
  std::uint64_t carryLf = 1;  // the input begins a line
  // Each block writes at most twice its bytes.
  for (std::size_t i = 0; i < size && o + 2 * kBlock <= room; i += kBlock) {
    Block b(in + i);
    Marks m = MarkBlock(b, in, i, size, carryLf, pop10Seen);
    std::uint64_t lone = m.lf & ~((m.cr << 1) | carryCr);  // an LF that needs its CR
    std::uint64_t usable = Usable(m);
    if (usable != 0) {
      int h = HighestBit(usable);
      plain.read = i + static_cast<std::size_t>(h);
      plain.written = o + static_cast<std::size_t>(h) + Below(lone, h);
    }
    if (lone == 0) {
      b.StoreUpper(out + o);  // the common block of CR LF lines, or of a long line
      o += kBlock;
    } else {
      // Lines with lone LF ends: each stretch up to an LF, then its CR.
#if defined(__AVX2__)
      Vec upper[kLanes];
      for (std::size_t k = 0; k < kLanes; ++k) upper[k] = Upper(b.v[k]);
      o += StoreWithCrs(upper, lone, out + o);
#else
      alignas(32) unsigned char upper[kBlock + kWidth];
      b.StoreUpper(upper);
      std::size_t at = 0;
      for (std::uint64_t rest = lone; rest != 0; rest &= rest - 1) {
        auto lfAt = static_cast<std::size_t>(__builtin_ctzll(rest));
        StoreStretch(upper, at, lfAt, out + o);
        o += lfAt - at;
        out[o++] = kCr;
        at = lfAt;
      }
      StoreStretch(upper, at, kBlock, out + o);
      o += kBlock - at;
#endif
    }
    if (m.stop != 0) break;
    carryCr = m.cr >> 63;
    carryLf = m.lf >> 63;
  }
  return plain;
}

// The highest line start before `end`: behind the last LF that is not the
// byte right before it, or the input's start.
inline std::size_t LastStartBefore(const unsigned char* in, std::size_t end) {
  for (std::size_t k = end - 1; k > 0; --k) {
    if (in[k - 1] == kLf) return k;
  }
  return 0;
}

// The plain lines at the start of the input, neither copied nor
// upper-cased: for a look at a menu that writes nothing. Answers the bytes
// they take. Unlike Sweep it looks at the next block's bytes where a line's
// first bytes run into it, so it stops at fewer lines, and it passes over
// whole blocks in which nothing can stop; like Sweep it never takes the line
// right in front of the one it stops at.
std::size_t Skip(const unsigned char* in, std::size_t size, bool pop10Seen) {
  std::size_t plain = 0;
  bool plainKnown = true;  // false: some line start was passed over
  std::uint64_t carryLf = 1;
  for (std::size_t i = 0; i < size; i += kBlock) {
    bool inside = size - i >= kBlock + 2;
    if (inside && NothingStops(in + i, pop10Seen)) {
      carryLf = in[i + kBlock - 1] == kLf ? 1 : 0;
      plainKnown = false;
      continue;
    }
    std::uint64_t next1 = kTop1;
    std::uint64_t next2 = kTop2;
    if (inside) {
      std::uint64_t star64 = in[i + kBlock] == '*' ? 1 : 0;
      std::uint64_t star65 = in[i + kBlock + 1] == '*' ? 1 : 0;
      next1 = star64 << 63;
      next2 = (star64 << 62) | (star65 << 63);
    }
    Block b(in + i);
    Marks m = MarkBlock(b, in, i, size, carryLf, pop10Seen, next1, next2);
    std::uint64_t usable = Usable(m);
    if (usable != 0) {
      plain = i + static_cast<std::size_t>(HighestBit(usable));
    } else if (!plainKnown) {
      plain = LastStartBefore(in, i);
    }
    plainKnown = true;
    if (m.stop != 0) return plain;
    carryLf = m.lf >> 63;
  }
  return plainKnown ? plain : LastStartBefore(in, size);
}

}  // namespace GVMENU_SWEEP_WIDTH
}  // namespace gv

#endif  // GVMENU_MENU_SWEEP_IMPL_H_
