// Helpers for the model's unit tests: read a record from text or from a parsed value
// and give back the record or the whole error text, and write records to text.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace trovane::model::testing {

// The record read from the whole text (the reader must stand at the end afterwards).
template <class R>
json::Expected<R> read_text(std::string_view text) {
  json::Reader reader(text);
  auto record = R::deserialize(reader);
  if (!record) return record;
  if (auto rest = reader.finish(); !rest) return std::unexpected(rest.error());
  return record;
}

// The error text of reading `text`, or "ok" when it reads.
template <class R>
std::string text_error(std::string_view text) {
  auto record = read_text<R>(text);
  return record ? std::string("ok") : record.error().text();
}

// The text parsed into a value first, then read by from_value.
template <class R>
json::Expected<R> read_value(std::string_view text) {
  auto value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << "test input is not JSON: " << text << ": " << value.error().text();
    return std::unexpected(value.error());
  }
  return R::from_value(std::move(*value));
}

template <class R>
std::string value_error(std::string_view text) {
  auto record = read_value<R>(text);
  return record ? std::string("ok") : record.error().text();
}

template <class R>
std::string compact(const R& record) {
  std::string out;
  if constexpr (std::is_void_v<decltype(record.serialize_compact(out))>) {
    record.serialize_compact(out);
  } else {
    auto written = record.serialize_compact(out);
    if (!written) return "error: " + written.error().message();
  }
  return out;
}

template <class R>
std::string pretty(const R& record, std::size_t depth = 0) {
  std::string out;
  json::Writer writer(out, "  ", depth);
  if constexpr (std::is_void_v<decltype(record.serialize_pretty(writer))>) {
    record.serialize_pretty(writer);
  } else {
    auto written = record.serialize_pretty(writer);
    if (!written) return "error: " + written.error().message();
  }
  return out;
}

// A value written as compact text (keys in byte order).
inline std::string dump(const json::Value& value) {
  return json::to_compact(value);
}

// A case of a table: the input text and the expected outcome ("ok" or the error text).
struct Case {
  std::string input;
  std::string expected;
};

}  // namespace trovane::model::testing
