// The pass's fast road: at a line start, whole lines that the pass has no
// reason to look at (no section label before one was seen, no old block's
// title after, no ^Z, no lone CR, not the last line the buffer holds) are
// found and written upper-cased, each ended by CR LF, in one sweep.
#ifndef GVMENU_MENU_SWEEP_H_
#define GVMENU_MENU_SWEEP_H_

#include <cstddef>

namespace gv {

struct Swept {
  std::size_t read = 0;     // bytes of whole lines taken from the input
  std::size_t written = 0;  // bytes written for them
};

// Sweeps the lines at the start of [in, in + size) into `out`, which has
// room for `room` bytes: never more than that is written, though up to
// kBufferSlack - 1 bytes beyond `size` and `room` are read and overwritten.
// The vector width is the widest the processor offers.
Swept SweepPlainLines(const unsigned char* in, std::size_t size, bool pop10Seen, unsigned char* out,
                      std::size_t room);

// The same for one vector width each; the AVX2 one only where the processor
// has AVX2 (HasAvx2), the AVX-512 one only where it has AVX-512 with the
// byte and expand instructions and BMI2 (HasAvx512).
Swept SweepPlainLinesSse2(const unsigned char* in, std::size_t size, bool pop10Seen,
                          unsigned char* out, std::size_t room);
Swept SweepPlainLinesAvx2(const unsigned char* in, std::size_t size, bool pop10Seen,
                          unsigned char* out, std::size_t room);
Swept SweepPlainLinesAvx512(const unsigned char* in, std::size_t size, bool pop10Seen,
                            unsigned char* out, std::size_t room);
// The lines SweepPlainLines would take, taken without a byte written:
// answers how many bytes they are.
std::size_t SkipPlainLines(const unsigned char* in, std::size_t size, bool pop10Seen);
std::size_t SkipPlainLinesSse2(const unsigned char* in, std::size_t size, bool pop10Seen);
std::size_t SkipPlainLinesAvx2(const unsigned char* in, std::size_t size, bool pop10Seen);
std::size_t SkipPlainLinesAvx512(const unsigned char* in, std::size_t size, bool pop10Seen);

bool HasAvx2();
bool HasAvx512();

}  // namespace gv

#endif  // GVMENU_MENU_SWEEP_H_
