// The sweep with AVX-512 (its byte and expand instructions) and BMI2; this
// file alone is built for them, and it runs only where the processor has
// them all.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): names the namespace of this width
#define GVMENU_SWEEP_WIDTH avx512
#include "menu/sweep_impl.h"

namespace gv {

Swept SweepPlainLinesAvx512(const unsigned char* in, std::size_t size, bool pop10Seen,
                            unsigned char* out, std::size_t room) {
  return avx512::Sweep(in, size, pop10Seen, out, room);
}

std::size_t SkipPlainLinesAvx512(const unsigned char* in, std::size_t size, bool pop10Seen) {
  return avx512::Skip(in, size, pop10Seen);
}

}  // namespace gv
