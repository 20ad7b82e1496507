// Reading and skipping JSON strings: escapes, surrogate pairs and UTF-8 checking,
// with a fast scan over runs of plain ASCII.
#include <cstdint>

#include "json/reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovane::json {

namespace {

constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

// The first index at or after `i` holding '"', '\', a byte below 0x20 or a non-ASCII
// byte; `n` when there is none.
inline std::size_t scan_plain(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed comparison: bytes of 0x80 and above are negative, so below 0x20 too.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmplt_epi8(v, space));
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < n) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  return i;
}

// As scan_plain, but non-ASCII bytes do not stop it (skipped strings are not decoded).
inline std::size_t scan_skip(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i control = _mm_andnot_si128(_mm_cmplt_epi8(v, zero), _mm_cmplt_epi8(v, space));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < n) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++i;
  }
  return i;
}

inline bool continuation(const char* p, std::size_t k, std::size_t n) {
  return k < n && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence starting with the non-ASCII byte at
// `i`, or 0 when it is not one (overlong forms, surrogates and code points above
// U+10FFFF are not).
inline std::size_t utf8_sequence(const char* p, std::size_t i, std::size_t n) {
  auto c = static_cast<unsigned char>(p[i]);
  if (c < 0xC2) return 0;
  if (c < 0xE0) return continuation(p, i + 1, n) ? 2 : 0;
  if (i + 1 >= n) return 0;
  auto c1 = static_cast<unsigned char>(p[i + 1]);
  if (c < 0xF0) {
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return continuation(p, i + 1, n) && continuation(p, i + 2, n) ? 3 : 0;
  }
  if (c < 0xF5) {
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return continuation(p, i + 1, n) && continuation(p, i + 2, n) && continuation(p, i + 3, n) ? 4 : 0;
  }
  return 0;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

}  // namespace

// Four hex digits after "\u": all four are consumed before they are judged.
bool Reader::hex4(unsigned& value) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_at("EOF while parsing a string");
  }
  const char* p = text_.data() + pos_;
  pos_ += 4;
  int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return fail_at("invalid escape");
  value = static_cast<unsigned>((a << 12) | (b << 8) | (c << 4) | d);
  return true;
}

// After "\u": one code unit, or a surrogate pair written as two escapes.
bool Reader::unicode_escape(std::string& out) {
  unsigned first = 0;
  if (!hex4(first)) return false;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_at("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    append_code_point(out, first);
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_at("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_at("unexpected end of hex escape");
  }
  unsigned second = 0;
  if (!hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_at("lone leading surrogate in hex escape");
  append_code_point(out, 0x10000 + (((first - 0xD800) << 10) | (second - 0xDC00)));
  return true;
}

// After a backslash: the escaped character.
bool Reader::escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_at("EOF while parsing a string");
  switch (text_[pos_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return unicode_escape(out);
    default: return fail_at("invalid escape");
  }
}

// Cursor on the opening quote. Invalid UTF-8 is remembered and reported only once the
// closing quote was reached, so that a syntax fault later in the string wins.
bool Reader::string_body(std::string& out) {
  out.clear();
  const char* p = text_.data();
  const std::size_t n = text_.size();
  std::size_t i = pos_ + 1;
  std::size_t start = i;
  bool bad_utf8 = false;
  while (true) {
    i = scan_plain(p, i, n);
    if (i >= n) {
      pos_ = n;
      return fail_at("EOF while parsing a string");
    }
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      out.append(p + start, i - start);
      pos_ = i + 1;
      if (bad_utf8) return fail_at("invalid unicode code point");
      return true;
    }
    if (c >= 0x80) {
      // Non-ASCII letters tend to come in runs (CJK text): check them back to back.
      do {
        std::size_t len = utf8_sequence(p, i, n);
        if (len == 0) {
          bad_utf8 = true;
          len = 1;
        }
        i += len;
      } while (i < n && static_cast<unsigned char>(p[i]) >= 0x80);
      continue;
    }
    if (c == '\\') {
      out.append(p + start, i - start);
      pos_ = i + 1;
      if (!escape(out)) return false;
      i = start = pos_;
      continue;
    }
    pos_ = i + 1;
    return fail_at(kControl);
  }
}

// Cursor after the opening quote. Escapes are checked for their form only.
bool Reader::skip_string_body() {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  while (true) {
    pos_ = scan_skip(p, pos_, n);
    if (pos_ >= n) return fail_at("EOF while parsing a string");
    char c = p[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail_at(kControl);
    ++pos_;
    if (pos_ >= n) return fail_at("EOF while parsing a string");
    switch (p[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        break;
      }
      default:
        return fail_at("invalid escape");
    }
  }
}

}  // namespace trovane::json
