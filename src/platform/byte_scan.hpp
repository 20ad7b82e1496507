// Finding the bytes of interest in a run of text several bytes at a time: the string
// scans and block masks of the JSON reader and writer, and the UTF-8 check's classes.
// Inline, since they run once per string or escape; SSE2 (part of every x86-64) is used
// here only, with a portable form beside each scan that the test holds it to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovane::platform {

namespace portable {

namespace word {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// Non-zero when some byte of `w` is zero (exact as a yes or no: a borrow only starts at
// a byte that counts).
inline std::uint64_t zero_byte(std::uint64_t w) {
  return (w - kOnes) & ~w & kHigh;
}
// Non-zero when some byte of `w` is below 0x20; bytes of 0x80 and above do not count.
inline std::uint64_t control_byte(std::uint64_t w) {
  return (w - 0x20 * kOnes) & ~w & kHigh;
}
inline std::uint64_t special(std::uint64_t w) {
  return zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes)) | control_byte(w);
}
inline bool special_byte(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20;
}

// The word with the text's first byte lowest, whatever the machine's byte order.
inline std::uint64_t load8_first_low(const char* p) {
  const std::uint64_t w = load8(p);
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(w);
  return w;
}
// 0x80 in exactly the bytes of `w` that are zero: no carry crosses a byte, so unlike
// zero_byte() every byte is told apart, not only the first.
inline std::uint64_t zero_bytes(std::uint64_t w) {
  return ~(((w & ~kHigh) + ~kHigh) | w | ~kHigh);
}
// The bytes a JSON string cannot hold as they are, each marked with 0x80.
inline std::uint64_t special_bytes(std::uint64_t w) {
  return zero_bytes(w ^ ('"' * kOnes)) | zero_bytes(w ^ ('\\' * kOnes)) | zero_bytes(w & (0xE0 * kOnes));
}
// The 0x80 marks of a word (first byte lowest) as the bits 0..7 of a mask: every mark
// is moved to its own bit of the top byte by one product, with no carries between them.
inline unsigned marks_to_bits(std::uint64_t marks) {
  return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080ULL) >> 56);
}

}  // namespace word

// Eight bytes at a time in plain C++. A word with a hit is searched byte by byte, so
// the order of bytes in a word never matters.
inline std::size_t find_json_special(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n && !word::special(word::load8(p + i))) i += 8;
  while (i < n && !word::special_byte(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

inline std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n && !(word::load8(p + i) & word::kHigh)) i += 8;
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Copies 16 bytes and returns the mask of the bytes find_json_special stops at (bit k
// for src[k]).
inline unsigned copy_block_stops(const char* src, char* dst) {
  const std::uint64_t lo = word::load8_first_low(src), hi = word::load8_first_low(src + 8);
  std::memcpy(dst, src, 16);
  return word::marks_to_bits(word::special_bytes(lo)) | word::marks_to_bits(word::special_bytes(hi)) << 8;
}

// The mask of the bytes among the 16 at `p` that find_json_special stops at.
inline unsigned json_special_bits16(const char* p) {
  return word::marks_to_bits(word::special_bytes(word::load8_first_low(p))) |
         word::marks_to_bits(word::special_bytes(word::load8_first_low(p + 8))) << 8;
}

// The classes of the 16 bytes at `p` that the block-wise UTF-8 check works from, one
// bit per byte (bit k for p[k]). It reads p[0, 17): `bad` looks at the byte after each.
struct Utf8Block {
  unsigned high = 0;     // 0x80 and above
  unsigned cont = 0;     // continuation bytes, 0x80..0xBF
  unsigned from_e0 = 0;  // 0xE0 and above: leads of three or more bytes
  unsigned from_f0 = 0;  // 0xF0 and above: leads of four bytes
  // Bytes that never begin a well-formed sequence (0xC0, 0xC1, 0xF5 and above), and the
  // leads whose second byte breaks their narrower range: 0xE0 before a byte below 0xA0,
  // 0xED before 0xA0 or above, 0xF0 below 0x90, 0xF4 0x90 or above. (Whether that byte
  // is a continuation at all is left to the count of continuations.)
  unsigned bad = 0;
};

inline bool bad_utf8_pair(unsigned char c, unsigned char next) {
  switch (c) {
    case 0xC0:
    case 0xC1:
      return true;
    case 0xE0:
      return next < 0xA0;
    case 0xED:
      return next >= 0xA0;
    case 0xF0:
      return next < 0x90;
    case 0xF4:
      return next >= 0x90;
    default:
      return c >= 0xF5;
  }
}

inline Utf8Block utf8_block(const char* p) {
  Utf8Block b;
  for (unsigned k = 0; k < 16; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    const unsigned bit = 1u << k;
    if (c >= 0x80) b.high |= bit;
    if ((c & 0xC0) == 0x80) b.cont |= bit;
    if (c >= 0xE0) b.from_e0 |= bit;
    if (c >= 0xF0) b.from_f0 |= bit;
    if (bad_utf8_pair(c, static_cast<unsigned char>(p[k + 1]))) b.bad |= bit;
  }
  return b;
}

// The mask of the bytes among the 16 at `p` without which a block's `from_f0` and `bad`
// are empty: 0xC0, 0xC1, 0xE0, 0xED and 0xF0 and above. Most text has none.
inline unsigned utf8_rare_bits16(const char* p) {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c == 0xC0 || c == 0xC1 || c == 0xE0 || c == 0xED || c >= 0xF0) mask |= 1u << k;
  }
  return mask;
}

// The mask of the bytes of 0x80 and above among the 16 at `p`.
inline unsigned high_bits16(const char* p) {
  return word::marks_to_bits(word::load8_first_low(p) & word::kHigh) |
         word::marks_to_bits(word::load8_first_low(p + 8) & word::kHigh) << 8;
}

bool valid_utf8(const char* p, std::size_t n);

}  // namespace portable

#if defined(__SSE2__)

namespace sse2 {

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Lanes holding '"', '\' or a byte below 0x20 (unsigned: max(v, 0x1F) == 0x1F).
inline unsigned special(__m128i v) {
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
// Lanes of 0x80 and above: their sign bits.
inline unsigned high(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
inline std::size_t first(unsigned mask) {
  return static_cast<std::size_t>(__builtin_ctz(mask));
}

}  // namespace sse2

#endif

// The first index in [i, n) whose byte is '"', '\' or below 0x20 (the bytes a JSON
// string cannot hold as they are); n when there is none.
inline std::size_t find_json_special(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = sse2::special(sse2::load16(p + i))) return i + sse2::first(mask);
  }
#endif
  return portable::find_json_special(p, i, n);
}

// The first index in [i, n) whose byte is 0x80 or above; n when there is none.
inline std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (const unsigned mask = sse2::high(sse2::load16(p + i))) return i + sse2::first(mask);
  }
#endif
  return portable::find_non_ascii(p, i, n);
}

// Copies the 16 bytes at `src` to `dst` and returns the mask of those find_json_special
// stops at: bit k set for src[k]. The string reader takes each stop of a block from it.
inline unsigned copy_block_stops(const char* src, char* dst) {
#if defined(__SSE2__)
  const __m128i v = sse2::load16(src);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  return sse2::special(v);
#else
  return portable::copy_block_stops(src, dst);
#endif
}

// As portable::utf8_block, reading p[0, 17).
inline portable::Utf8Block utf8_block(const char* p) {
#if defined(__SSE2__)
  const __m128i v = sse2::load16(p);
  const __m128i next = sse2::load16(p + 1);
  // Unsigned a >= b as max(a, b) == a.
  const auto at_least = [](__m128i a, int b) {
    return _mm_cmpeq_epi8(_mm_max_epu8(a, _mm_set1_epi8(static_cast<char>(b))), a);
  };
  const auto equal = [](__m128i a, int b) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(b))); };
  const __m128i next_a0 = at_least(next, 0xA0), next_90 = at_least(next, 0x90);
  const __m128i bad = _mm_or_si128(
      _mm_or_si128(
          _mm_or_si128(_mm_andnot_si128(next_a0, equal(v, 0xE0)), _mm_and_si128(next_a0, equal(v, 0xED))),
          _mm_or_si128(_mm_andnot_si128(next_90, equal(v, 0xF0)), _mm_and_si128(next_90, equal(v, 0xF4)))),
      _mm_or_si128(equal(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0), at_least(v, 0xF5)));
  portable::Utf8Block b;
  b.high = sse2::high(v);
  b.cont = sse2::high(equal(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))), 0x80));
  b.from_e0 = sse2::high(at_least(v, 0xE0));
  b.from_f0 = sse2::high(at_least(v, 0xF0));
  b.bad = sse2::high(bad);
  return b;
#else
  return portable::utf8_block(p);
#endif
}

// As portable::json_special_bits16: the stops of a block, for taking several from one
// load.
inline unsigned json_special_bits16(const char* p) {
#if defined(__SSE2__)
  return sse2::special(sse2::load16(p));
#else
  return portable::json_special_bits16(p);
#endif
}

// The stops of the 64 bytes from `p`, four blocks in one mask: bit k set for p[k]. A
// run of escapes or a string's end within them is then found without another load.
inline std::uint64_t json_special_bits64(const char* p) {
  return std::uint64_t{json_special_bits16(p)} | std::uint64_t{json_special_bits16(p + 16)} << 16 |
         std::uint64_t{json_special_bits16(p + 32)} << 32 | std::uint64_t{json_special_bits16(p + 48)} << 48;
}

// As utf8_block for a block that utf8_rare_bits16 finds nothing in, where `from_f0`
// and `bad` are empty: they are left zero without being worked out. Reads p[0, 16).
inline portable::Utf8Block utf8_block_common(const char* p) {
#if defined(__SSE2__)
  const __m128i v = sse2::load16(p);
  portable::Utf8Block b;
  b.high = sse2::high(v);
  b.cont = sse2::high(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                     _mm_set1_epi8(static_cast<char>(0x80))));
  b.from_e0 = sse2::high(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xE0))), v));
  return b;
#else
  portable::Utf8Block b = portable::utf8_block(p);
  b.from_f0 = b.bad = 0;
  return b;
#endif
}

// As portable::utf8_rare_bits16.
inline unsigned utf8_rare_bits16(const char* p) {
#if defined(__SSE2__)
  const __m128i v = sse2::load16(p);
  const __m128i c0_c1 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                       _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i e0 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0)));
  const __m128i ed = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)));
  const __m128i from_f0 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xF0))), v);
  return sse2::high(_mm_or_si128(_mm_or_si128(c0_c1, e0), _mm_or_si128(ed, from_f0)));
#else
  return portable::utf8_rare_bits16(p);
#endif
}

// As portable::high_bits16.
inline unsigned high_bits16(const char* p) {
#if defined(__SSE2__)
  return sse2::high(sse2::load16(p));
#else
  return portable::high_bits16(p);
#endif
}

// Whether [p, p + n) is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF), checked 16 bytes at a time from the classes of utf8_block.
bool valid_utf8(const char* p, std::size_t n);

}  // namespace trovane::platform
