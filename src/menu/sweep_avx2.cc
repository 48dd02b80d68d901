// The sweep with AVX2; this file alone is built with -mavx2, and it runs
// only where the processor has AVX2.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): names the namespace of this width
#define GVMENU_SWEEP_WIDTH avx2
#include "menu/sweep_impl.h"

namespace gv {

Swept SweepPlainLinesAvx2(const unsigned char* in, std::size_t size, bool pop10Seen,
                          unsigned char* out, std::size_t room) {
  return avx2::Sweep(in, size, pop10Seen, out, room);
}

std::size_t SkipPlainLinesAvx2(const unsigned char* in, std::size_t size, bool pop10Seen) {
  return avx2::Skip(in, size, pop10Seen);
}

}  // namespace gv
