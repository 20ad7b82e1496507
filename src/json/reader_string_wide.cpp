// String bodies 64 bytes at a step: the escapes are found from the backslashes' mask,
// their letters replaced by table lookup and their backslashes squeezed out in one go.
#include "json/reader_string_wide.hpp"

#include <atomic>
#include <cstdint>

#include "json/escape_letters.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TROVANE_WIDE_STEPS 1
#endif

namespace trovane::json::wide {

namespace {

std::atomic<bool> allowed{true};

}  // namespace

void allow(bool on) {
  allowed.store(on, std::memory_order_relaxed);
}

#if defined(TROVANE_WIDE_STEPS)

namespace {

#define TROVANE_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// The bytes that a backslash before them escapes: the second of each pair in a run of
// backslashes, and the byte after a run of odd length. Runs starting on an odd place are
// moved onto the even places by an addition, whose carries run to each run's end.
std::uint64_t escaped_by(std::uint64_t backslashes) {
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  const std::uint64_t follows = backslashes << 1;
  const std::uint64_t odd_starts = backslashes & ~kEven & ~follows;
  const std::uint64_t moved = odd_starts + backslashes;
  return (kEven ^ (moved << 1)) & follows;
}

}  // namespace

bool usable() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                          __builtin_cpu_supports("popcnt");
  return has && allowed.load(std::memory_order_relaxed);
}

TROVANE_WIDE Stop decode(const char* text, std::size_t size, std::size_t& at, char*& out, const char* limit) {
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i space = _mm512_set1_epi8(0x20);
  // The letters of the escapes are ASCII: the first half of the table is all a step
  // looks up (a byte of 0x80 or above is no letter, whatever the lookup gives).
  const __m512i low_letters = _mm512_loadu_si512(kUnescape.data());
  const __m512i high_letters = _mm512_loadu_si512(kUnescape.data() + 64);
  std::size_t i = at;
  char* d = out;
  Stop stop = Stop::Handover;
  while (size - i >= 64 && d <= limit) {
    const __m512i v = _mm512_loadu_si512(text + i);
    const std::uint64_t backslashes = _mm512_cmpeq_epi8_mask(v, backslash);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(v, quote);
    const std::uint64_t controls = _mm512_cmplt_epu8_mask(v, space);
    if (!(backslashes | quotes | controls)) {
      _mm512_storeu_si512(d, v);
      i += 64;
      d += 64;
      continue;
    }
    const std::uint64_t letters = escaped_by(backslashes);
    const std::uint64_t starts = backslashes & ~letters;
    // An escape whose letter is beyond the step is left whole to the next one.
    const std::size_t width = 64 - static_cast<std::size_t>(starts >> 63);
    const std::uint64_t ends = quotes & ~letters;
    const std::size_t end = ends ? static_cast<std::size_t>(__builtin_ctzll(ends)) : width;
    const std::uint64_t body = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    const __m512i replaced = _mm512_permutex2var_epi8(low_letters, v, high_letters);
    const std::uint64_t unknown =
        _mm512_cmpeq_epi8_mask(replaced, _mm512_setzero_si512()) | _mm512_movepi8_mask(v);
    // A control byte, or a letter of no one-letter escape (a \u escape among them).
    if ((controls | (letters & unknown)) & body) break;
    const std::uint64_t kept = ~starts & body;
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, _mm512_mask_blend_epi8(letters, v, replaced)));
    d += __builtin_popcountll(kept);
    if (ends) {
      i += end;
      stop = Stop::Quote;
      break;
    }
    i += width;
  }
  at = i;
  out = d;
  return stop;
}

#undef TROVANE_WIDE

#else

bool usable() {
  return false;
}

Stop decode(const char*, std::size_t, std::size_t&, char*&, const char*) {
  return Stop::Handover;
}

#endif

}  // namespace trovane::json::wide
