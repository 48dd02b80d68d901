#include "menu/sweep.h"

namespace gv {

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool HasAvx512() {
  __builtin_cpu_init();
  // What the AVX-512 sweep is built for; the processor also says here
  // whether the system saves the wide registers.
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi2") != 0 &&
         __builtin_cpu_supports("popcnt") != 0;
}

namespace {

using SweepFunction = Swept (*)(const unsigned char*, std::size_t, bool, unsigned char*,
                                std::size_t);

using SkipFunction = std::size_t (*)(const unsigned char*, std::size_t, bool);

// Chosen once, by what this processor offers.
SweepFunction Choose() {
  if (HasAvx512()) return SweepPlainLinesAvx512;
  return HasAvx2() ? SweepPlainLinesAvx2 : SweepPlainLinesSse2;
}

SkipFunction ChooseSkip() {
  if (HasAvx512()) return SkipPlainLinesAvx512;
  return HasAvx2() ? SkipPlainLinesAvx2 : SkipPlainLinesSse2;
}

}  // namespace

Swept SweepPlainLines(const unsigned char* in, std::size_t size, bool pop10Seen, unsigned char* out,
                      std::size_t room) {
  static const SweepFunction sweep = Choose();
  return sweep(in, size, pop10Seen, out, room);
}

std::size_t SkipPlainLines(const unsigned char* in, std::size_t size, bool pop10Seen) {
  static const SkipFunction skip = ChooseSkip();
  return skip(in, size, pop10Seen);
}

}  // namespace gv
