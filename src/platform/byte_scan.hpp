// Finding the next byte of interest in a run of text several bytes at a time: the
// string scans of the JSON reader and writer, and UTF-8 checks that pass ASCII in blocks.
// Inline, since they run once per string or escape; SSE2 (part of every x86-64) is used
// here only, with a portable form beside each scan that the test holds it to.
#pragma once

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
inline std::uint64_t zero_byte(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }
// Non-zero when some byte of `w` is below 0x20; bytes of 0x80 and above do not count.
inline std::uint64_t control_byte(std::uint64_t w) { return (w - 0x20 * kOnes) & ~w & kHigh; }
inline std::uint64_t special(std::uint64_t w) {
  return zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes)) | control_byte(w);
}
inline bool special_byte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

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

inline std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped) {
  while (true) {
    while (i + 8 <= n && !word::special(word::load8(p + i))) i += 8;
    if (i >= n) return n;
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '\\') {
      escaped = true;
      i += 2;
      continue;
    }
    if (c == '"' || c < 0x20) return i;
    ++i;
  }
}

inline std::size_t copy_until_backslash(const char* src, std::size_t n, char* dst) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = word::load8(src + i);
    std::memcpy(dst + i, &w, sizeof w);
    if (word::zero_byte(w ^ ('\\' * word::kOnes))) break;
  }
  for (; i < n && src[i] != '\\'; ++i) dst[i] = src[i];
  return i;
}

inline std::size_t copy_until_json_special(const char* src, std::size_t n, char* dst) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = word::load8(src + i);
    std::memcpy(dst + i, &w, sizeof w);
    if (word::special(w)) break;
  }
  for (; i < n && !word::special_byte(static_cast<unsigned char>(src[i])); ++i) dst[i] = src[i];
  return i;
}

bool valid_utf8(const char* p, std::size_t n);

}  // namespace portable

#if defined(__SSE2__)

namespace sse2 {

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Lanes holding '"', '\' or a byte below 0x20 (unsigned: max(v, 0x1F) == 0x1F).
inline unsigned special(__m128i v) {
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
// Lanes of 0x80 and above: their sign bits.
inline unsigned high(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline std::size_t first(unsigned mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }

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

// The end of a JSON string's body from `i`: the first index in [i, n) whose byte is
// '"' or below 0x20, where a '\' and the byte after it are passed over; n when there is
// none. `escaped` is set when a '\' was passed over (and left as it is otherwise).
inline std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped) {
#if defined(__SSE2__)
  // Each block's stops are taken from its mask, so a run of escapes costs one load.
  while (i + 16 <= n) {
    unsigned mask = sse2::special(sse2::load16(p + i));
    std::size_t next = i + 16;
    while (mask) {
      const std::size_t k = sse2::first(mask);
      if (p[i + k] != '\\') return i + k;
      escaped = true;
      if (k >= 14) {
        // The escaped byte is the block's last one or lies beyond it.
        next = i + k + 2;
        break;
      }
      mask &= ~((2u << (k + 1)) - 1);  // the backslash and the byte after it
    }
    i = next;
  }
#endif
  return portable::find_string_end(p, i, n, escaped);
}

// Copies src[0, k) to dst, where k is the index of the first '\' in src[0, n) (n when
// there is none), and returns k. `dst` must have room for n bytes: it may be written
// beyond k, up to n, in whole blocks.
inline std::size_t copy_until_backslash(const char* src, std::size_t n, char* dst) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = sse2::load16(src + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))))) {
      return i + sse2::first(mask);
    }
  }
  return i + portable::copy_until_backslash(src + i, n - i, dst + i);
#else
  return portable::copy_until_backslash(src, n, dst);
#endif
}

// As copy_until_backslash, stopping at the first byte find_json_special stops at.
inline std::size_t copy_until_json_special(const char* src, std::size_t n, char* dst) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = sse2::load16(src + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    if (const unsigned mask = sse2::special(v)) return i + sse2::first(mask);
  }
  return i + portable::copy_until_json_special(src + i, n - i, dst + i);
#else
  return portable::copy_until_json_special(src, n, dst);
#endif
}

// Whether [p, p + n) is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF), ASCII passed over in blocks.
bool valid_utf8(const char* p, std::size_t n);

}  // namespace trovane::platform
