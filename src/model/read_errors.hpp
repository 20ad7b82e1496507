// The texts of record-level reading faults (missing or unknown keys, wrong lengths; a
// repeated key is the JSON layer's), made without a position: the enclosing reader places them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace trovane::model {

// "missing field `{key}`"
json::ReadError missing_field(std::string_view key);
// "invalid length {count}, expected {expected}"
json::ReadError invalid_length(std::size_t count, std::string_view expected);
// "unknown variant `{given}`, expected one of `a`, `b`, ..." ("expected `a`" for one
// name, "expected `a` or `b`" for two).
json::ReadError unknown_variant(std::string_view given, std::initializer_list<std::string_view> names);
// "invalid type: {found}, expected {expecting}" for a value of the value path.
json::ReadError invalid_type_of(const json::Value& found, std::string_view expecting);

// "1 element in sequence", "{n} elements in sequence": what a tagged variant expects
// when its array form holds too many elements.
std::string elements_in_sequence(std::size_t n);

inline constexpr std::string_view kFewerElementsInArray = "fewer elements in array";

}  // namespace trovane::model
