// Compact and pretty JSON text into one growable buffer, with the string escaping of
// the program's output; objects of a Value come in their byte key order.
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/byte_scan.hpp"

namespace trovane::json {

namespace {

// For each byte the scan stops at: the letter of its short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  // The text goes in slices, each written straight into room for its longest escaped
  // form (six bytes a byte), so a long string never asks for six times its size.
  constexpr std::size_t kSlice = 4096;
  out += '"';
  for (std::size_t from = 0; from < s.size(); from += kSlice) {
    const char* p = s.data() + from;
    const std::size_t n = std::min(kSlice, s.size() - from);
    const std::size_t base = out.size();
    out.resize_and_overwrite(base + 6 * n, [&](char* buffer, std::size_t) {
      char* d = buffer + base;
      std::size_t i = 0;
      while (true) {
        // Plain bytes in blocks; the room left always covers a block (what was written
        // never outgrows six bytes a byte read).
        const std::size_t plain = platform::copy_until_json_special(p + i, n - i, d);
        d += plain;
        i += plain;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(p[i++]);
        const char e = kEscape[c];
        *d++ = '\\';
        *d++ = e;
        if (e == 'u') {
          static constexpr char kHex[] = "0123456789abcdef";
          *d++ = '0';
          *d++ = '0';
          *d++ = kHex[c >> 4];
          *d++ = kHex[c & 0xF];
        }
      }
      return static_cast<std::size_t>(d - buffer);
    });
  }
  out += '"';
}

void Writer::newline_indent(std::size_t depth) {
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

// Before a key or an array element: the separator and, when pretty, the new line.
void Writer::separator() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (pretty_) {
    if (!level.first) out_ += ',';
    newline_indent(base_depth_ + levels_.size());
  } else if (!level.first) {
    out_ += ',';
  }
  level.first = false;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  separator();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({});
}

void Writer::end_object() {
  bool empty = levels_.empty() || levels_.back().first;
  if (!levels_.empty()) levels_.pop_back();
  if (pretty_ && !empty) newline_indent(base_depth_ + levels_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({});
}

void Writer::end_array() {
  bool empty = levels_.empty() || levels_.back().first;
  if (!levels_.empty()) levels_.pop_back();
  if (pretty_ && !empty) newline_indent(base_depth_ + levels_.size());
  out_ += ']';
}

void Writer::key(std::string_view name) {
  separator();
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::signed_integer(std::int64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::floating(double d) {
  before_value();
  out_ += format_float(d);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      begin_object();
      for (const auto& [name, item] : *v.get_ptr<const Value::object_t*>()) {
        key(name);
        value(item);
      }
      end_object();
      return;
    case Value::value_t::array:
      begin_array();
      for (const auto& item : *v.get_ptr<const Value::array_t*>()) value(item);
      end_array();
      return;
    case Value::value_t::string:
      string(*v.get_ptr<const Value::string_t*>());
      return;
    case Value::value_t::boolean:
      boolean(v.get<bool>());
      return;
    case Value::value_t::number_unsigned:
      unsigned_integer(v.get<std::uint64_t>());
      return;
    case Value::value_t::number_integer:
      signed_integer(v.get<std::int64_t>());
      return;
    case Value::value_t::number_float:
      floating(v.get<double>());
      return;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded:
      null();
      return;
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

std::string to_pretty(const Value& v, std::string_view indent) {
  std::string out;
  Writer(out, indent, 0).value(v);
  return out;
}

}  // namespace trovane::json
