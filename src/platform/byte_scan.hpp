// Finding the next byte of interest in a run of text several bytes at a time: the
// string scans of the JSON reader and writer and the ASCII runs of UTF-8 checks.
#pragma once

#include <cstddef>

namespace trovane::platform {

// The first index in [i, n) whose byte is '"', '\' or below 0x20 (the bytes a JSON
// string cannot hold as they are); n when there is none.
std::size_t find_json_special(const char* p, std::size_t i, std::size_t n);
// As find_json_special, and bytes of 0x80 and above stop it too.
std::size_t find_json_special_or_high(const char* p, std::size_t i, std::size_t n);
// The first index in [i, n) whose byte is 0x80 or above; n when there is none.
std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n);

// The end of a JSON string's body from `i`: the first index in [i, n) whose byte is
// '"' or below 0x20, where a '\' and the byte after it are passed over; n when there is
// none. `escaped` is set when a '\' was passed over (and left as it is otherwise).
std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped);

// The same four, eight bytes at a time in plain C++: what the functions above do
// where SSE2 is missing, and what the test checks them against.
namespace portable {
std::size_t find_json_special(const char* p, std::size_t i, std::size_t n);
std::size_t find_json_special_or_high(const char* p, std::size_t i, std::size_t n);
std::size_t find_non_ascii(const char* p, std::size_t i, std::size_t n);
std::size_t find_string_end(const char* p, std::size_t i, std::size_t n, bool& escaped);
}  // namespace portable

}  // namespace trovane::platform
