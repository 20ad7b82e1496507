// A cursor over a whole JSON text: the primitives the record readers are built from,
// with the exact syntax error texts and positions, and parsing text into a Value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace trovane::json {

// Positions: line counted from 1; column = bytes consumed on that line. `error()`
// reports where the last consumed byte stands, `peek_error()` the byte being looked at.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  static constexpr int kEnd = -1;
  static constexpr int kDepth = 128;

  // Next byte (0..255) or kEnd, without consuming it.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
  // Skips space, tab, line feed and carriage return, then peeks.
  int peek_ws();
  // Consumes one byte (the one peek() returned).
  void eat() { ++pos_; }
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  ReadError error(std::string message) const;
  ReadError peek_error(std::string message) const;
  // Gives an error without a position the position of error().
  ReadError fix(ReadError e) const;

  // Nesting budget: call enter() before eating '[' or '{' (fails "recursion limit
  // exceeded" as a peek error) and leave() after the closing bracket.
  std::expected<void, ReadError> enter();
  void leave() { ++depth_; }
  int depth_left() const { return depth_; }

  // --- Objects (after '{' was eaten) ---
  // The next key, or nullopt when '}' is next (left for end_object). `first` is true
  // for the first call of an object. The key is decoded into `key_buffer`.
  Expected<bool> next_key(bool& first, std::string& key_buffer);
  // Reads ':' before a value.
  std::expected<void, ReadError> colon();
  // Closes an object: white space, then '}' ("trailing comma", "trailing characters",
  // "EOF while parsing an object" otherwise).
  std::expected<void, ReadError> end_object();

  // --- Arrays (after '[' was eaten) ---
  // True when an element follows (the cursor then stands on its first byte); false when
  // ']' is next (left for end_array).
  Expected<bool> next_element(bool& first);
  // Closes an array: white space, then ']'; "," then "]" fails "trailing comma", any
  // other byte "trailing characters", the end "EOF while parsing a list".
  std::expected<void, ReadError> end_array();

  // --- Scalars (white space already skipped, cursor on the first byte) ---
  // Cursor on '"'. Decodes escapes and checks UTF-8.
  Expected<std::string> read_string();
  std::expected<void, ReadError> read_string_into(std::string& out);
  // Cursor on '-' or a digit.
  Expected<Number> read_number();
  // Consumes `word` (e.g. "null"); a differing byte fails "expected ident", the end
  // "EOF while parsing a value".
  std::expected<void, ReadError> read_ident(std::string_view word);

  // The error for a value of the wrong kind at the cursor: a scalar is consumed and
  // named ("invalid type: integer `5`, expected {expecting}" at the value's last
  // byte); '[' and '{' are named "sequence"/"map" without being consumed; anything
  // that cannot begin a value gives "expected value". Skips white space first.
  ReadError invalid_type_here(std::string_view expecting);

  // Skips one well-formed value of any depth without recursion (for ignored keys).
  std::expected<void, ReadError> skip_value();
  // Reads one value into a Value, with the nesting budget (for "any JSON" fields).
  // The last of repeated keys wins.
  Expected<Value> read_value();

  // The whole-text rule: only white space may follow ("trailing characters").
  std::expected<void, ReadError> finish();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kDepth;
};

// Parses a whole text into a Value (the .vintu lines, the agents' records).
Expected<Value> parse(std::string_view text);

}  // namespace trovane::json
