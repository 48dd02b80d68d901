// The sweep with SSE2, which every x86-64 processor has.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): names the namespace of this width
#define GVMENU_SWEEP_WIDTH sse2
#include "menu/sweep_impl.h"

namespace gv {

Swept SweepPlainLinesSse2(const unsigned char* in, std::size_t size, bool pop10Seen,
                          unsigned char* out, std::size_t room) {
  return sse2::Sweep(in, size, pop10Seen, out, room);
}

std::size_t SkipPlainLinesSse2(const unsigned char* in, std::size_t size, bool pop10Seen) {
  return sse2::Skip(in, size, pop10Seen);
}

}  // namespace gv
