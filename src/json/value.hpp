// The JSON value type of the whole program (objects keep their keys in byte order)
// and the "found" texts that name a value in invalid-type and invalid-value messages.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace trovane::json {

using Value = nlohmann::json;

// A number as the text reader found it: non-negative integers are u64, negative
// ones i64, anything with a fraction or exponent (and "-0", and integers out of
// 64-bit range) f64.
struct Number {
  enum class Kind { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  Value to_value() const;
};

// "null", "boolean `true`", "integer `-5`", "floating point `2.0`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& value);
std::string describe(const Number& number);
std::string describe_string(std::string_view text);
std::string describe_bool(bool b);
inline std::string describe_null() {
  return "null";
}
inline std::string describe_sequence() {
  return "sequence";
}
inline std::string describe_map() {
  return "map";
}

// "invalid type: {found}, expected {expecting}" and its invalid-value sibling.
std::string invalid_type(std::string_view found, std::string_view expecting);
std::string invalid_value(std::string_view found, std::string_view expecting);

}  // namespace trovane::json
