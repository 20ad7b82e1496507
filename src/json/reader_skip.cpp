// Skipping one value of any depth without recursion: a byte stack of the open
// brackets, checking the value is well-formed JSON while nothing is kept.
#include "json/reader.hpp"

namespace trovane::json {

bool Reader::skip_body() {
  std::string open;  // '[' or '{' for each enclosing level, innermost last
  while (true) {
    int c = peek_ws();
    bool opened = false;
    switch (c) {
      case kEnd:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        if (!ident_rest("ull")) return false;
        break;
      case 't':
        ++pos_;
        if (!ident_rest("rue")) return false;
        break;
      case 'f':
        ++pos_;
        if (!ident_rest("alse")) return false;
        break;
      case '"':
        ++pos_;
        if (!skip_string_body()) return false;
        break;
      case '[':
      case '{':
        open += static_cast<char>(c);
        ++pos_;
        opened = true;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!skip_number()) return false;
          break;
        }
        return fail_peek("expected value");
    }
    if (!opened && open.empty()) return true;

    // After a value (a comma may follow) or after an opening bracket (none may).
    bool accept_comma = !opened;
    while (true) {
      char frame = open.back();
      c = peek_ws();
      if (c == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++pos_;
        open.pop_back();
        if (open.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (c == kEnd) return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }

    if (open.back() == '{') {
      c = peek_ws();
      if (c == kEnd) return fail_peek("EOF while parsing an object");
      if (c != '"') return fail_peek("key must be a string");
      ++pos_;
      if (!skip_string_body()) return false;
      if (!colon_step()) return false;
    }
  }
}

}  // namespace trovane::json
