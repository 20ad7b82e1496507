// Reading one JSON value into a Value under the nesting budget, and parsing a whole
// text into a Value. Of repeated keys in one object the last one wins.
#include "json/reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace trovane::json {

namespace {

// The first eight bytes of a key as a number that orders as the bytes do (first byte
// highest, zero-padded): keys whose numbers differ compare as their numbers. A
// std::string always has room for at least 16 bytes, so eight can be read whatever
// its length; those beyond the key are masked off.
std::uint64_t key_order(const std::string& key) {
  std::uint64_t w;
  std::memcpy(&w, key.data(), sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
  if (key.size() < 8) w &= ~(~std::uint64_t{0} >> (8 * key.size()));
  return w;
}

}  // namespace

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
      out = Value::value_t::string;
      return string_body(*out.get_ptr<Value::string_t*>());
    case '[': {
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
      // The number of the greatest key so far: a key above it goes at the end of the
      // map, which costs the map one compare instead of one per level of its tree.
      // Texts this program writes have their keys in order, so every key goes there.
      std::uint64_t greatest = 0;
      while (true) {
        int step = key_step(first, key);
        if (step < 0) return false;
        if (step == 0) break;
        if (!colon_step()) return false;
        const std::uint64_t order = key_order(key);
        Value::object_t::iterator slot;
        if (order > greatest || object.empty()) {
          // A hint only speeds the map up: its answer is right whatever the hint.
          const std::size_t size = object.size();
          slot = object.try_emplace(object.end(), std::move(key));
          if (object.size() == size) slot->second = nullptr;
          greatest = order;
        } else {
          auto [at, inserted] = object.try_emplace(std::move(key));
          if (!inserted) at->second = nullptr;
          slot = at;
        }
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
          case Number::Kind::U64:
            out = number.u;
            break;
          case Number::Kind::I64:
            out = number.i;
            break;
          case Number::Kind::F64:
            out = number.f;
            break;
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
