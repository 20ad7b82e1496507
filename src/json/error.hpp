// A JSON reading failure: one message and, for failures found in text, the
// line and byte column where the reader stood.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace trovane::json {

struct ReadError {
  std::string message;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;

  ReadError() = default;
  explicit ReadError(std::string msg) : message(std::move(msg)) {}
  ReadError(std::string msg, std::size_t l, std::size_t c)
      : message(std::move(msg)), positioned(true), line(l), column(c) {}

  // "{message} at line {line} column {column}" when positioned, else the message.
  std::string text() const;
  Error to_error() const { return Error(text()); }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using Expected = std::expected<T, ReadError>;

inline std::unexpected<ReadError> unexpected(std::string message) {
  return std::unexpected(ReadError(std::move(message)));
}

// "duplicate field `{key}`", without a position: the reader of the enclosing object
// places it once it has looked for the object's end.
ReadError duplicate_field(std::string_view key);

}  // namespace trovane::json
