// Checking a value with the reader's own primitives, so that it accepts and refuses
// exactly what reading it into a Value would.
#include "json/check_value.hpp"

#include <string>

#include "json/object_walk.hpp"

namespace trovane::json {

namespace {

// `scratch` takes the decoded strings and keys, reusing one buffer.
std::expected<void, ReadError> check(Reader& r, std::string& scratch) {
  const int c = r.peek_ws();
  switch (c) {
    case Reader::kEnd:
      return std::unexpected(r.peek_error("EOF while parsing a value"));
    case 'n':
      return r.read_ident("null");
    case 't':
      return r.read_ident("true");
    case 'f':
      return r.read_ident("false");
    case '"':
      return r.check_string();
    case '[': {
      if (auto e = r.enter(); !e) return e;
      r.eat();
      bool first = true;
      while (true) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto e = check(r, scratch); !e) return e;
      }
      r.eat();  // the ']' next_element stopped at
      r.leave();
      return {};
    }
    case '{':
      return read_object(r, scratch, [&](std::string_view) { return check(r, scratch); });
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto number = r.read_number();
        if (!number) return std::unexpected(std::move(number.error()));
        return {};
      }
      return std::unexpected(r.peek_error("expected value"));
  }
}

}  // namespace

std::expected<void, ReadError> check_value(Reader& r) {
  std::string scratch;
  return check(r, scratch);
}

}  // namespace trovane::json
