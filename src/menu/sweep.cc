#include "menu/sweep.h"

namespace gv {

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

namespace {

using SweepFunction = Swept (*)(const unsigned char*, std::size_t, bool, unsigned char*,
                                std::size_t);

// Chosen once, by what this processor offers.
SweepFunction Choose() { return HasAvx2() ? SweepPlainLinesAvx2 : SweepPlainLinesSse2; }

}  // namespace

Swept SweepPlainLines(const unsigned char* in, std::size_t size, bool pop10Seen, unsigned char* out,
                      std::size_t room) {
  static const SweepFunction sweep = Choose();
  return sweep(in, size, pop10Seen, out, room);
}

}  // namespace gv
