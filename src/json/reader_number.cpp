// Reading and skipping JSON numbers: 64-bit integers where they fit, correctly
// rounded doubles otherwise, and the exact faults and positions of each form.
#include <charconv>
#include <cstdint>
#include <limits>

#include "json/reader.hpp"

namespace trovane::json {

namespace {

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// For a number text that the double conversion found out of range: true when it is
// too large (rather than too small). Magnitudes that overflow and underflow lie more
// than 600 decades apart, so the decade of the first significant digit decides.
bool overflows(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  // The value lies in [10^(decade-1), 10^decade) before the exponent is applied.
  std::int64_t decade = 0;
  bool seen = false;
  bool fraction = false;
  for (; i < t.size() && (is_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      fraction = true;
    } else if (!fraction) {
      if (seen || t[i] != '0') {
        seen = true;
        ++decade;
      }
    } else if (!seen) {
      if (t[i] == '0')
        --decade;
      else
        seen = true;
    }
  }
  std::int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size(); ++i) {
      if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (t[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return decade + exponent > 0;
}

}  // namespace

bool Reader::number_body(Number& out) {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  bool negative = false;
  if (p[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail_at("EOF while parsing a value");
  char c = p[pos_++];
  std::uint64_t significand = 0;
  bool wide = false;  // more integer digits than a u64 holds
  if (c == '0') {
    if (pos_ < n && is_digit(p[pos_])) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (pos_ < n && is_digit(p[pos_])) {
      auto digit = static_cast<std::uint64_t>(p[pos_] - '0');
      if (!wide) {
        if (significand > (kMax - digit) / 10)
          wide = true;
        else
          significand = significand * 10 + digit;
      }
      ++pos_;
    }
  } else {
    return fail_at("invalid number");
  }
  bool nonzero = significand != 0 || wide;
  bool is_float = wide;
  if (pos_ < n && p[pos_] == '.') {
    is_float = true;
    ++pos_;
    std::size_t digits = pos_;
    while (pos_ < n && is_digit(p[pos_])) {
      nonzero |= p[pos_] != '0';
      ++pos_;
    }
    if (pos_ == digits) return fail_peek(pos_ < n ? "invalid number" : "EOF while parsing a value");
  }
  if (pos_ < n && (p[pos_] == 'e' || p[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool negative_exponent = false;
    if (pos_ < n && (p[pos_] == '+' || p[pos_] == '-')) negative_exponent = p[pos_++] == '-';
    if (pos_ >= n) return fail_at("EOF while parsing a value");
    c = p[pos_++];
    if (!is_digit(c)) return fail_at("invalid number");
    std::int32_t exponent = c - '0';
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    while (pos_ < n && is_digit(p[pos_])) {
      std::int32_t digit = p[pos_++] - '0';
      if (exponent >= kMax / 10 && (exponent > kMax / 10 || digit > kMax % 10)) {
        // An exponent beyond 32 bits: infinite unless the number is zero or shrinks.
        if (nonzero && !negative_exponent) return fail_at("number out of range");
        while (pos_ < n && is_digit(p[pos_])) ++pos_;
        out.kind = Number::Kind::F64;
        out.f = negative ? -0.0 : 0.0;
        return true;
      }
      exponent = exponent * 10 + digit;
    }
  }
  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::U64;
      out.u = significand;
    } else if (significand == 0) {
      out.kind = Number::Kind::F64;
      out.f = -0.0;
    } else if (significand <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::I64;
      out.i = static_cast<std::int64_t>(0 - significand);
    } else {
      out.kind = Number::Kind::F64;
      out.f = -static_cast<double>(significand);
    }
    return true;
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(p + start, p + pos_, value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(text_.substr(start, pos_ - start))) return fail_at("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != p + pos_) {
    return fail_at("invalid number");
  }
  out.kind = Number::Kind::F64;
  out.f = value;
  return true;
}

// Cursor on '-' or a digit: the grammar only, no range.
bool Reader::skip_number() {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  if (p[pos_] == '-') ++pos_;
  if (pos_ >= n) return fail_at("invalid number");
  char c = p[pos_++];
  if (c == '0') {
    if (pos_ < n && is_digit(p[pos_])) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(p[pos_])) ++pos_;
  } else {
    return fail_at("invalid number");
  }
  if (pos_ < n && p[pos_] == '.') {
    ++pos_;
    std::size_t digits = pos_;
    while (pos_ < n && is_digit(p[pos_])) ++pos_;
    if (pos_ == digits) return fail_peek("invalid number");
  }
  if (pos_ < n && (p[pos_] == 'e' || p[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (p[pos_] == '+' || p[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_at("invalid number");
    if (!is_digit(p[pos_++])) return fail_at("invalid number");
    while (pos_ < n && is_digit(p[pos_])) ++pos_;
  }
  return true;
}

}  // namespace trovane::json
