// UTF-8 validation, lossy repair, code-point counting and cutting, and trimming by the
// Unicode White_Space set, all working directly on byte views without allocation.
#include "platform/text.hpp"

#include <cstdint>

#include "platform/byte_scan.hpp"

namespace trovane::text {

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or the length of its longest valid
// prefix negated (at least -1) when the sequence is broken. Follows the Unicode table of
// well-formed byte sequences, so overlong forms, surrogates and values above U+10FFFF
// are rejected at the byte where they become impossible.
int sequence_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if (b < lo || b > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

bool is_continuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

bool ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The White_Space code points above U+007F, by their encodings.
bool two_byte_space(std::uint8_t a, std::uint8_t b) {
  return a == 0xC2 && (b == 0x85 || b == 0xA0);
}
bool three_byte_space(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if (a == 0xE1) return b == 0x9A && c == 0x80;  // U+1680
  if (a == 0xE2 && b == 0x80) {
    return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;  // U+2000..
  }
  if (a == 0xE2) return b == 0x81 && c == 0x9F;  // U+205F
  if (a == 0xE3) return b == 0x80 && c == 0x80;  // U+3000
  return false;
}

std::uint8_t byte(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// Bytes of the white-space character starting at `i` (0 when there is none).
std::size_t space_at(std::string_view s, std::size_t i) {
  if (ascii_space(s[i])) return 1;
  if (i + 1 < s.size() && two_byte_space(byte(s, i), byte(s, i + 1))) return 2;
  if (i + 2 < s.size() && three_byte_space(byte(s, i), byte(s, i + 1), byte(s, i + 2))) return 3;
  return 0;
}

// Bytes of the white-space character ending just before `end` (0 when there is none).
std::size_t space_before(std::string_view s, std::size_t end) {
  if (ascii_space(s[end - 1])) return 1;
  if (end >= 2 && two_byte_space(byte(s, end - 2), byte(s, end - 1))) return 2;
  if (end >= 3 && three_byte_space(byte(s, end - 3), byte(s, end - 2), byte(s, end - 1))) return 3;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return platform::valid_utf8(bytes.data(), bytes.size());
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string_view take_code_points(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = space_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace trovane::text
