// Compact and pretty JSON text into one growable buffer, with the string escaping of
// the program's output; objects of a Value come in their byte key order.
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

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

// Each byte as it stands in a string: itself, its short escape or \u00xx, padded to
// eight bytes with its length in the last one, so that one eight-byte store writes
// any of them and the length alone says how far the output moves.
struct Form {
  std::array<char, 7> text;
  std::uint8_t size;
};
static_assert(sizeof(Form) == 8);

constexpr std::array<Form, 256> kForms = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<Form, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char e = kEscape[c];
    if (e == 0) {
      t[c] = {{static_cast<char>(c)}, 1};
    } else if (e != 'u') {
      t[c] = {{'\\', e}, 2};
    } else {
      t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
    }
  }
  return t;
}();

// Writes eight bytes at d; the room must allow it.
inline char* put_form(char* d, char c) {
  const Form& form = kForms[static_cast<unsigned char>(c)];
  std::memcpy(d, &form, sizeof form);
  return d + form.size;
}

// Escapes q[0, len) (len <= 64) whose stops are the bits of `stops`: each run of plain
// bytes goes as one 64-byte copy (so there is one branch a stop, not one a byte or a
// run), which reads up to q + 128 and writes up to 64 bytes beyond the text written.
inline char* escape_block(char* d, const char* q, std::size_t len, std::uint64_t stops) {
  std::size_t from = 0;
  while (stops) {
    const auto at = static_cast<std::size_t>(__builtin_ctzll(stops));
    stops &= stops - 1;
    std::memcpy(d, q + from, 64);
    d += at - from;
    d = put_form(d, q[at]);
    from = at + 1;
  }
  std::memcpy(d, q + from, 64);
  return d + (len - from);
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  // The text goes in slices, each written straight into room for its longest escaped
  // form (six bytes a byte) and the blocks' overshoot, so a long string never asks for
  // six times its size.
  constexpr std::size_t kSlice = 4096;
  constexpr std::size_t kShort = 32;
  for (std::size_t from = 0; from < s.size(); from += kSlice) {
    const char* p = s.data() + from;
    const std::size_t n = std::min(kSlice, s.size() - from);
    const std::size_t base = out.size();
    out.resize_and_overwrite(base + 6 * n + 64, [&](char* buffer, std::size_t) {
      char* d = buffer + base;
      std::size_t i = 0;
      // Blocks of 64 while the copies of a block cannot read beyond the text.
      for (; i + 128 <= n; i += 64) d = escape_block(d, p + i, 64, platform::json_special_bits64(p + i));
      const std::size_t rest = n - i;
      if (rest <= kShort) {
        // A short text (most keys and names) or end: byte by byte, without a branch.
        for (; i < n; ++i) d = put_form(d, p[i]);
      } else {
        // The end, copied beside zeros, so that its blocks read only this copy.
        char padded[192];
        std::memcpy(padded, p + i, rest);
        std::memset(padded + rest, 0, 64);
        for (std::size_t j = 0; j < rest; j += 64) {
          const std::size_t len = std::min<std::size_t>(64, rest - j);
          std::uint64_t stops = platform::json_special_bits64(padded + j);
          if (len < 64) stops &= (std::uint64_t{1} << len) - 1;
          d = escape_block(d, padded + j, len, stops);
        }
      }
      return static_cast<std::size_t>(d - buffer);
    });
  }
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  append_escaped(out, s);
  out += '"';
}

void Writer::newline_indent(std::size_t depth) {
  // One append from a line break followed by the deepest indentation so far.
  const std::size_t size = 1 + depth * indent_.size();
  if (newline_.size() < size) {
    if (newline_.empty()) newline_.push_back('\n');
    while (newline_.size() < size) newline_ += indent_;
  }
  out_.append(newline_, 0, size);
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

void append_compact(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : *v.get_ptr<const Value::object_t*>()) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, name);
        out += ':';
        append_compact(out, item);
      }
      out += '}';
      return;
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : *v.get_ptr<const Value::array_t*>()) {
        if (!first) out += ',';
        first = false;
        append_compact(out, item);
      }
      out += ']';
      return;
    }
    case Value::value_t::string:
      append_quoted(out, *v.get_ptr<const Value::string_t*>());
      return;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_float:
      out += format_float(v.get<double>());
      return;
    case Value::value_t::null:
    case Value::value_t::binary:
    case Value::value_t::discarded:
      out += "null";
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
