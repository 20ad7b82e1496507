// Checking a string as read_string reads it, without writing its decoded text: the
// bulk of a record that a reader checks but does not keep is the text of its strings.
#include <bit>
#include <cstdint>
#include <cstring>

#include "json/escape_letters.hpp"
#include "json/reader.hpp"
#include "platform/byte_scan.hpp"

namespace trovane::json {

// Takes the stops of four blocks at a time (one near the end of the text, padded) from
// one mask, as string_body does, checking each escape and each \u escape's surrogate
// pairing as it goes and the UTF-8 of the raw body at the quote. Anything that is not
// read through (a control byte, the end of the text, a broken escape) is left to
// string_body itself from the opening quote, which places the fault.
std::expected<void, ReadError> Reader::check_string() {
  if (peek() != '"') return std::unexpected(invalid_type_here("a string"));
  const char* p = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_ + 1;
  const auto slow = [&]() -> std::expected<void, ReadError> {
    pos_ = start - 1;
    std::string text;
    if (!string_body(text)) return std::unexpected(std::move(failure_));
    return {};
  };
  std::size_t i = start;
  while (true) {
    std::uint64_t stops;
    std::size_t width = 64;
    if (n - i >= 64) {
      stops = platform::json_special_bits64(p + i);
    } else if (width = 16; n - i >= 16) {
      stops = platform::json_special_bits16(p + i);
    } else {
      // Zero bytes after the end of the text stop the scan as control bytes would.
      char last[16] = {};
      std::memcpy(last, p + i, n - i);
      stops = platform::json_special_bits16(last);
    }
    std::size_t next = i + width;
    while (stops) {
      const auto k = static_cast<std::size_t>(std::countr_zero(stops));
      const std::size_t at = i + k;
      if (at >= n) return slow();  // a stop on the padding
      if (p[at] == '"') {
        pos_ = at + 1;
        if (!platform::valid_utf8(p + start, at - start))
          return std::unexpected(error("invalid unicode code point"));
        return {};
      }
      if (p[at] != '\\' || at + 1 >= n) return slow();
      if (!kUnescape[static_cast<unsigned char>(p[at + 1])]) {
        if (p[at + 1] != 'u') return slow();
        pos_ = at + 2;
        std::uint32_t cp = 0;
        if (!unicode_escape(cp)) return slow();
        next = pos_;
        break;
      }
      if (k + 2 >= width) {
        next = at + 2;  // the letter is the blocks' last byte or lies beyond them
        break;
      }
      stops &= ~(std::uint64_t{3} << k);
    }
    i = next;
  }
}

}  // namespace trovane::json
