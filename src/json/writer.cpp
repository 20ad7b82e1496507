// Compact and pretty JSON text into one growable buffer, with the string escaping of
// the program's output; objects of a Value come in their byte key order.
#include "json/writer.hpp"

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
  out += '"';
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t start = 0;
  while (true) {
    // Everything up to the next byte that needs an escape goes in as one piece.
    const std::size_t i = platform::find_json_special(p, start, n);
    out.append(p + start, i - start);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(p[i]);
    const char e = kEscape[c];
    if (e != 'u') {
      const char pair[2] = {'\\', e};
      out.append(pair, 2);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char seq[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(seq, 6);
    }
    start = i + 1;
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
