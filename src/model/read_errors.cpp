// The texts of record-level reading faults; kept in one place so that every record
// words them identically.
#include "model/read_errors.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace trovane::model {

json::ReadError missing_field(std::string_view key) {
  return json::ReadError(fmt::format("missing field `{}`", key));
}

// The count is the number of elements found. A one-element source array gives "invalid length 1,
// expected struct SourceMetadata with 3 elements"; for surplus elements the callers pass
// kFewerElementsInArray as the expected text.
json::ReadError invalid_length(std::size_t count, std::string_view expected) {
  return json::ReadError(fmt::format("invalid length {}, expected {}", count, expected));
}

json::ReadError unknown_variant(std::string_view given, std::initializer_list<std::string_view> names) {
  std::string text = fmt::format("unknown variant `{}`, ", given);
  // An empty list must return here, since the branches below read names.begin() and need at least
  // one name.
  if (names.size() == 0) {
    text += "there are no variants";
    return json::ReadError(std::move(text));
  }
  text += "expected ";
  if (names.size() == 1) {
    text += fmt::format("`{}`", *names.begin());
  } else if (names.size() == 2) {
    text += fmt::format("`{}` or `{}`", *names.begin(), *(names.begin() + 1));
  } else {
    text += "one of ";
    bool first = true;
    // Names appear in the order the caller lists them, so that order is part of the message.
    for (std::string_view name : names) {
      if (!first) text += ", ";
      first = false;
      text += fmt::format("`{}`", name);
    }
  }
  return json::ReadError(std::move(text));
}

// Only the kind or content of the value is described; a JSON value carries no position to report.
json::ReadError invalid_type_of(const json::Value& found, std::string_view expecting) {
  return json::ReadError(json::invalid_type(json::describe(found), expecting));
}

std::string elements_in_sequence(std::size_t n) {
  if (n == 1) return "1 element in sequence";
  return fmt::format("{} elements in sequence", n);
}

}  // namespace trovane::model
