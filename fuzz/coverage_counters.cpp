// Coverage for fuzzing g++-built code: g++ calls a hook at every basic block; the link
// redirects it here, where it bumps an 8-bit counter that libFuzzer registered and reads.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {
constexpr std::size_t kCounters = 1 << 16;
alignas(64) std::uint8_t counters[kCounters];

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }
} registration;
}  // namespace

// Not traced itself: the hook would otherwise call itself at entry.
extern "C" __attribute__((no_sanitize_coverage)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uintptr_t slot = (pc ^ (pc >> 15)) & (kCounters - 1);
  ++counters[slot];
}

// g++ also traces floating-point comparisons, which libFuzzer has no hooks for.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) {}
