// String bodies 64 bytes at a step: the escapes are found from the backslashes' mask,
// their letters replaced by table lookup and their backslashes squeezed out in one go.
#include "json/reader_string_wide.hpp"

#include <array>
#include <atomic>
#include <cstddef>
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

// The UTF-8 check of the raw body as the steps go. What a pair of bytes (the one before,
// this one) may show, one bit each: a pair is wrong where the three lookups agree on a
// bit, except that a continuation after a continuation is right exactly where a lead of
// three or four bytes before wants it.
constexpr char kTooShort = 1 << 0;        // a lead, then no continuation
constexpr char kTooLong = 1 << 1;         // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;       // E0, then 80..9F
constexpr char kTooLarge = 1 << 3;        // F4, then 90..BF; F5 and above
constexpr char kSurrogate = 1 << 4;       // ED, then A0..BF
constexpr char kOverlong2 = 1 << 5;       // C0 or C1, then a continuation
constexpr char kTooLarge1000 = 1 << 6;    // F5 and above, then 80..8F
constexpr char kOverlong4 = 1 << 6;       // F0, then 80..8F
constexpr char kTwoConts = char(1 << 7);  // a continuation, then a continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;

// A table of 16 bytes in each of the four lanes, for _mm512_shuffle_epi8.
struct LaneTable {
  char bytes[64];
};
constexpr LaneTable lanes(const std::array<char, 16>& t) {
  LaneTable out{};
  for (int k = 0; k < 64; ++k) out.bytes[k] = t[static_cast<std::size_t>(k % 16)];
  return out;
}
constexpr LaneTable kByte1High =
    lanes({kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
           kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
           kTooShort | kTooLarge | kTooLarge1000 | kOverlong4});
constexpr LaneTable kByte1Low =
    lanes({kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
           kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge});
constexpr LaneTable kByte2High = lanes(
    {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
     kCont | kOverlong3 | kTooLarge1000 | kOverlong4, kCont | kOverlong3 | kTooLarge,
     kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort});

TROVANE_WIDE inline __m512i high_nibbles(__m512i v) {
  return _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
}

// The bytes of `input` moved up by N places, the last N bytes of `before` coming in.
template <int N>
TROVANE_WIDE inline __m512i previous(__m512i input, __m512i before) {
  const __m512i lanes = _mm512_permutex2var_epi64(before, _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13), input);
  return _mm512_alignr_epi8(input, lanes, 16 - N);
}

// Non-zero where a pair of bytes ending in `input` is wrong, or a continuation that a
// lead before wants is missing or one that none wants stands.
TROVANE_WIDE inline __m512i utf8_faults(__m512i input, __m512i before) {
  const __m512i prev1 = previous<1>(input, before);
  const __m512i byte_1_high = _mm512_shuffle_epi8(_mm512_loadu_si512(kByte1High.bytes), high_nibbles(prev1));
  const __m512i byte_1_low =
      _mm512_shuffle_epi8(_mm512_loadu_si512(kByte1Low.bytes), _mm512_and_si512(prev1, _mm512_set1_epi8(0x0F)));
  const __m512i byte_2_high = _mm512_shuffle_epi8(_mm512_loadu_si512(kByte2High.bytes), high_nibbles(input));
  const __m512i pairs = _mm512_and_si512(_mm512_and_si512(byte_1_high, byte_1_low), byte_2_high);
  // 0x80 where the byte is the third or fourth of a sequence whose lead stands before.
  const __m512i third = _mm512_subs_epu8(previous<2>(input, before), _mm512_set1_epi8(char(0xE0 - 0x80)));
  const __m512i fourth = _mm512_subs_epu8(previous<3>(input, before), _mm512_set1_epi8(char(0xF0 - 0x80)));
  const __m512i due = _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(char(0x80)));
  return _mm512_xor_si512(due, pairs);
}

// Non-zero when `input` ends within a sequence: a lead of two bytes or more in its last
// byte, of three or more in the one before, of four in the one before that.
TROVANE_WIDE inline __m512i cut_at_end(__m512i input) {
  const __m512i longest =
      _mm512_set_epi64(static_cast<long long>(0xBFDFEFFFFFFFFFFFULL), -1, -1, -1, -1, -1, -1, -1);
  return _mm512_subs_epu8(input, longest);
}

}  // namespace

bool usable() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                          __builtin_cpu_supports("popcnt");
  return has && allowed.load(std::memory_order_relaxed);
}

TROVANE_WIDE Stop decode(const char* text, std::size_t size, std::size_t body_start, std::size_t& at, char*& out,
                         const char* limit, Utf8& utf8) {
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i space = _mm512_set1_epi8(0x20);
  // The letters of the escapes are ASCII: the first half of the table is all a step
  // looks up (a byte of 0x80 or above is no letter, whatever the lookup gives).
  const __m512i low_letters = _mm512_loadu_si512(kUnescape.data());
  const __m512i high_letters = _mm512_loadu_si512(kUnescape.data() + 64);
  // The UTF-8 check: the raw bytes of the step before, the faults so far, and whether
  // the step before ended within a sequence.
  __m512i before = _mm512_setzero_si512(), faults = before, cut = before;
  const auto check = [&](__m512i raw) TROVANE_WIDE {
    if (_mm512_movepi8_mask(raw)) {
      faults = _mm512_or_si512(faults, utf8_faults(raw, before));
      cut = cut_at_end(raw);
    } else {
      faults = _mm512_or_si512(faults, cut);
      cut = _mm512_setzero_si512();
    }
    before = raw;
  };
  const bool from_start = at == body_start;
  std::size_t i = at;
  char* d = out;
  Stop stop = Stop::Handover;
  while (size - i >= 64 && d <= limit) {
    const __m512i v = _mm512_loadu_si512(text + i);
    const std::uint64_t backslashes = _mm512_cmpeq_epi8_mask(v, backslash);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(v, quote);
    const std::uint64_t controls = _mm512_cmplt_epu8_mask(v, space);
    if (!(backslashes | quotes | controls)) {
      check(v);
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
    // The raw bytes of the body within the step, zero (ASCII) from the quote or from an
    // escape left to the next step: a sequence cut short there shows as one.
    check(_mm512_maskz_mov_epi8(body, v));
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
  utf8 = Utf8::Unchecked;
  // The quote's own step was checked with zeros from the quote on, so a sequence cut by
  // the quote, in that step or at the end of the one before, is among the faults.
  if (stop == Stop::Quote && from_start)
    utf8 = _mm512_test_epi8_mask(faults, faults) ? Utf8::Invalid : Utf8::Valid;
  return stop;
}

#undef TROVANE_WIDE

#else

bool usable() {
  return false;
}

Stop decode(const char*, std::size_t, std::size_t, std::size_t&, char*&, const char*, Utf8& utf8) {
  utf8 = Utf8::Unchecked;
  return Stop::Handover;
}

#endif

}  // namespace trovane::json::wide
