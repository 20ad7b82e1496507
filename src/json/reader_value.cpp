// Reading one JSON value into a Value under the nesting budget, and parsing a whole
// text into a Value. Of repeated keys in one object the last one wins.
#include "json/reader.hpp"

namespace trovane::json {

// Fills `out` in place and calls itself for each element and member. After a false return `out`
// may hold a partly read value, and levels are given back only at a closing bracket.
bool Reader::value_into(Value& out) {
  int c = peek_ws();
  switch (c) {
    case kEnd:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      out = nullptr;
      return ident_rest("ull");
    case 't':
      ++pos_;
      out = true;
      return ident_rest("rue");
    case 'f':
      ++pos_;
      out = false;
      return ident_rest("alse");
    case '"':
      // Assigning the type creates an empty string inside `out`, so the text is decoded straight
      // into it.
      out = Value::value_t::string;
      return string_body(*out.get_ptr<Value::string_t*>());
    case '[': {
      // A level is charged before the bracket is consumed, so the error points at the bracket.
      // With a budget of 128, the 128th nested container brings the count to zero and fails.
      if (--depth_ == 0) return fail_peek("recursion limit exceeded");
      ++pos_;
      out = Value::value_t::array;
      auto& array = *out.get_ptr<Value::array_t*>();
      bool first = true;
      while (true) {
        int step = element_step(first);
        if (step < 0) return false;
        if (step == 0) break;
        if (!value_into(array.emplace_back())) return false;
      }
      ++pos_;  // the ']' element_step stopped at
      ++depth_;
      return true;
    }
    case '{': {
      if (--depth_ == 0) return fail_peek("recursion limit exceeded");
      ++pos_;
      out = Value::value_t::object;
      auto& object = *out.get_ptr<Value::object_t*>();
      bool first = true;
      std::string key;
      while (true) {
        int step = key_step(first, key);
        if (step < 0) return false;
        if (step == 0) break;
        if (!colon_step()) return false;
        auto [slot, inserted] = object.try_emplace(std::move(key));
        // A repeated key finds the slot of the earlier value; clearing it first means
        // {"a":[1],"a":2} leaves just 2.
        if (!inserted) slot->second = nullptr;
        if (!value_into(slot->second)) return false;
      }
      ++pos_;  // the '}' key_step stopped at
      ++depth_;
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number number;
        if (!number_body(number)) return false;
        switch (number.kind) {
          case Number::Kind::U64: out = number.u; break;
          case Number::Kind::I64: out = number.i; break;
          case Number::Kind::F64: out = number.f; break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

Expected<Value> parse(std::string_view text) {
  Reader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  // Without this check, text after a complete value would be accepted.
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace trovane::json
