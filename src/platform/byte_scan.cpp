// Byte scans over text: SSE2 sixteen bytes at a time where the processor has it (every
// x86-64 does), and a portable form beside it that tests eight bytes in one word.
#include "platform/byte_scan.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovane::platform {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Non-zero when some byte of `w` is zero (exact as a yes or no).
inline std::uint64_t zero_byte(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }
// Non-zero when some byte of `w` is below 0x20; bytes of 0x80 and above do not count.
inline std::uint64_t control_byte(std::uint64_t w) { return (w - 0x20 * kOnes) & ~w & kHigh; }

inline bool json_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

inline std::uint64_t special_word(std::uint64_t w) {
  return zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes)) | control_byte(w);
}

}  // namespace

namespace portable {

// A word with a hit is searched byte by byte, so the order of bytes in a word (and
// the borrows between them) never matters.
std::size_t find_json_special(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n && !special_word(load8(p + i))) i += 8;
  while (i < n && !json_special(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

std::size_t find_json_special_or_high(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n) {
    const std::uint64_t w = load8(p + i);
    if (special_word(w) | (w & kHigh)) break;
    i += 8;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (json_special(c) || c >= 0x80) break;
    ++i;
  }
  return i;
}

std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n && !(load8(p + i) & kHigh)) i += 8;
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped) {
  while (true) {
    while (i + 8 <= n && !special_word(load8(p + i))) i += 8;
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

}  // namespace portable

#if defined(__SSE2__)

namespace {

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes holding '"', '\' or a byte below 0x20 (unsigned).
inline __m128i special_lanes(__m128i v) {
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  // Unsigned v < 0x20 exactly when max(v, 0x1F) == 0x1F.
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  return _mm_or_si128(_mm_or_si128(quote, backslash), control);
}

inline std::size_t first_lane(int mask) { return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))); }

}  // namespace

std::size_t find_json_special(const char* p, std::size_t i, std::size_t n) {
  for (; i + 16 <= n; i += 16) {
    if (const int mask = _mm_movemask_epi8(special_lanes(load16(p + i)))) return i + first_lane(mask);
  }
  return portable::find_json_special(p, i, n);
}

std::size_t find_json_special_or_high(const char* p, std::size_t i, std::size_t n) {
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load16(p + i);
    // The sign bit of a lane is set for bytes of 0x80 and above.
    if (const int mask = _mm_movemask_epi8(special_lanes(v)) | _mm_movemask_epi8(v)) return i + first_lane(mask);
  }
  return portable::find_json_special_or_high(p, i, n);
}

std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n) {
  for (; i + 16 <= n; i += 16) {
    if (const int mask = _mm_movemask_epi8(load16(p + i))) return i + first_lane(mask);
  }
  return portable::find_non_ascii(p, i, n);
}

// Each block's stops are handled from its mask, so a run of escapes costs one load.
std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped) {
  while (i + 16 <= n) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special_lanes(load16(p + i))));
    std::size_t next = i + 16;
    while (mask) {
      const std::size_t k = first_lane(static_cast<int>(mask));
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
  return portable::find_string_end(p, i, n, escaped);
}

#else

std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped) {
  return portable::find_string_end(p, i, n, escaped);
}
std::size_t find_json_special(const char* p, std::size_t i, std::size_t n) {
  return portable::find_json_special(p, i, n);
}
std::size_t find_json_special_or_high(const char* p, std::size_t i, std::size_t n) {
  return portable::find_json_special_or_high(p, i, n);
}
std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n) { return portable::find_non_ascii(p, i, n); }

#endif

}  // namespace trovane::platform
