// The elements of an array and string members read with the text reader, beside the object
// walk, for the readers that take a few members out of a record and check the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/check_value.hpp"
#include "json/object_walk.hpp"
#include "json/reader.hpp"

namespace trovane::json {

// Cursor on the array's '[': takes a nesting level, calls `element` with the cursor on
// each element's first byte (its white space skipped), then eats the closing ']'. False
// at the first fault, whose words these readers do not keep.
template <class Element>
bool read_array(Reader& r, Element&& element) {
  if (!r.enter()) return false;
  r.eat();
  bool first = true;
  while (true) {
    auto more = r.next_element(first);
    if (!more) return false;
    if (!*more) break;
    if (!element()) return false;
  }
  r.eat();  // the ']' next_element stopped at
  r.leave();
  return true;
}

// Reads the value as a string into `out` when it is one; any other value is checked
// and leaves `out` empty, as a member of the wrong type is no member for the reader.
inline bool optional_string(Reader& r, std::optional<std::string>& out) {
  if (r.peek_ws() == '"') {
    if (!out) out.emplace();
    return r.read_string_into(*out).has_value();
  }
  out.reset();
  return check_value(r).has_value();
}

// A string the caller only compares, read into a reused buffer; `is_string` tells
// whether the value was one.
inline bool scratch_string(Reader& r, std::string& scratch, bool& is_string) {
  is_string = r.peek_ws() == '"';
  if (is_string) return r.read_string_into(scratch).has_value();
  return check_value(r).has_value();
}

}  // namespace trovane::json
