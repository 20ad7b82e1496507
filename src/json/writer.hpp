// Writes JSON text into a growable buffer: compact, or pretty with a given indentation
// unit starting at any depth; string escaping and the shortest round-trip float layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace trovane::json {

class Writer {
 public:
  // Compact: no white space at all.
  explicit Writer(std::string& out) : out_(out) {}
  // Pretty: one entry per line, `indent` per level, starting at `depth`.
  Writer(std::string& out, std::string_view indent, std::size_t depth = 0)
      : out_(out), indent_(indent), pretty_(true), base_depth_(depth) {}

  bool pretty() const { return pretty_; }
  std::string& buffer() { return out_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes the separator, the key and ':' (": " when pretty); the next write is its value.
  void key(std::string_view name);

  void string(std::string_view s);
  void unsigned_integer(std::uint64_t n);
  void signed_integer(std::int64_t n);
  void floating(double d);
  void boolean(bool b);
  void null();
  // A whole value; objects in their (byte) key order.
  void value(const Value& v);
  // Text that is already JSON (for example a date-time string written by the caller).
  void raw(std::string_view json_text);

 private:
  void before_value();
  void separator();
  void newline_indent(std::size_t depth);

  struct Level {
    bool first = true;
  };
  std::string& out_;
  std::string indent_;
  std::string newline_;  // "\n" and `indent_` as many times as the deepest line needed
  bool pretty_ = false;
  std::size_t base_depth_ = 0;
  bool after_key_ = false;
  std::vector<Level> levels_;
};

// `"` + escaped text + `"`: \" \\ \b \f \n \r \t, other bytes below 0x20 as \u00xx,
// everything else (solidus, non-ASCII) unchanged.
void append_quoted(std::string& out, std::string_view s);
// The same escaped text without the quotes, for a string written in pieces: escaping
// goes byte by byte, so the pieces' escapes make the whole's.
void append_escaped(std::string& out, std::string_view s);
// Shortest text that reads back as the same double, always with a fraction or exponent:
// 5.0, -0.0, 1e300, 1e-7, 1000000000000000.0, 1.5e16. NaN and infinities: "null".
std::string format_float(double d);
// A whole value as compact text, the very bytes Writer(out).value(v) writes, in one
// pass that keeps no state beside the text (so nothing is allocated but the text).
void append_compact(std::string& out, const Value& v);

std::string to_compact(const Value& v);
std::string to_pretty(const Value& v, std::string_view indent = "  ");

}  // namespace trovane::json
