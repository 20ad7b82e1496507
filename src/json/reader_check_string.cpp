// Checking a string as read_string reads it, without writing its decoded text: the
// bulk of a record that a reader checks but does not keep is the text of its strings.
#include <cstring>

#include "json/reader.hpp"
#include "platform/byte_scan.hpp"

namespace trovane::json {

// Follows string_body step for step, with each escape decoded into a small buffer that
// is dropped; a string that ends with the text, holds a control byte or has an escape
// reaching past the quote is left to string_body itself, which places the fault.
std::expected<void, ReadError> Reader::check_string() {
  if (peek() != '"') return std::unexpected(invalid_type_here("a string"));
  const char* p = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_ + 1;
  bool escapes = false;
  const std::size_t end = platform::find_string_end(p, start, n, escapes);
  const auto slow = [&]() -> std::expected<void, ReadError> {
    pos_ = start - 1;
    std::string text;
    if (!string_body(text)) return std::unexpected(std::move(failure_));
    return {};
  };
  if (end >= n || p[end] != '"') return slow();
  if (escapes) {
    std::size_t run = start;
    while (true) {
      const void* found = std::memchr(p + run, '\\', end - run);
      if (!found) break;
      pos_ = static_cast<std::size_t>(static_cast<const char*>(found) - p) + 1;
      char decoded[8];
      if (!escape_to(decoded)) return std::unexpected(std::move(failure_));
      if (pos_ > end) return slow();
      run = pos_;
    }
  }
  pos_ = end + 1;
  if (!platform::valid_utf8(p + start, end - start)) {
    return std::unexpected(error("invalid unicode code point"));
  }
  return {};
}

}  // namespace trovane::json
