// The "found" texts that name a JSON value in invalid-type and invalid-value messages,
// and the conversion of a read Number into a Value.
#include "json/value.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"

namespace trovane::json {

// Only the member that `kind` selects is read. Unsigned and signed integers stay separate kinds in
// the Value, so describe() gives the same words before and after the conversion.
Value Number::to_value() const {
  switch (kind) {
    case Kind::U64:
      return Value(u);
    case Kind::I64:
      return Value(i);
    case Kind::F64:
      return Value(f);
  }
  // Reached only if `kind` holds none of its enumerators; the result is then a null Value.
  return Value();
}

std::string describe_bool(bool b) {
  return b ? "boolean `true`" : "boolean `false`";
}

// Quotation marks, backslashes and control characters (C0, DEL and C1) are escaped;
// everything else is shown as it is.
std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  out.reserve(text.size() + 10);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xC2 would be negative and miss the
    // comparisons below.
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string describe(const Number& number) {
  switch (number.kind) {
    case Number::Kind::U64:
      return fmt::format("integer `{}`", number.u);
    case Number::Kind::I64:
      return fmt::format("integer `{}`", number.i);
    case Number::Kind::F64:
      return fmt::format("floating point `{}`", format_float(number.f));
  }
  return {};
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return describe_null();
    case Value::value_t::boolean:
      return describe_bool(value.get<bool>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Value::value_t::string:
      // Reads the string in place instead of copying it; the case guarantees that the pointer is
      // not null.
      return describe_string(*value.get_ptr<const Value::string_t*>());
    case Value::value_t::array:
      return describe_sequence();
    case Value::value_t::object:
      return describe_map();
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::discarded:
      return describe_null();
  }
  return describe_null();
}

// `found` goes in as it stands, so callers pass text that a describe function has already made.
std::string invalid_type(std::string_view found, std::string_view expecting) {
  return fmt::format("invalid type: {}, expected {}", found, expecting);
}

std::string invalid_value(std::string_view found, std::string_view expecting) {
  return fmt::format("invalid value: {}, expected {}", found, expecting);
}

}  // namespace trovane::json
