// Checking one JSON value under exactly the rules of read_value without building it:
// for readers that pick a few members out of a record and must still refuse every text
// that parse refuses.
#pragma once

#include <expected>

#include "json/reader.hpp"

namespace trovane::json {

// Skips leading ws and one value, as read_value would read it: strings are decoded and
// checked for UTF-8 and surrogate pairs, numbers for their range, arrays and objects
// take nesting levels as enter() does, and every error is the one read_value gives.
// The cursor ends just after the value.
std::expected<void, ReadError> check_value(Reader& r);

}  // namespace trovane::json
