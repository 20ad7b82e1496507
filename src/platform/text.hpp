// Text helpers used across the system: UTF-8 validation and lossy conversion,
// counting and cutting by code points, trimming by the Unicode White_Space set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trovane::text {

bool is_valid_utf8(std::string_view bytes);
// Every maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);
// The longest prefix of at most `n` code points.
std::string_view take_code_points(std::string_view text, std::size_t n);
// Trimming by the Unicode White_Space property.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace trovane::text
