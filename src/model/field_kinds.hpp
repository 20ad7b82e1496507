// How each kind of record field is read from JSON text and from a JSON value, and
// written as text, as a value and as the compact text of that value (append_sorted):
// text, date-time, counts, boolean, lists, any JSON, optional X and nested records.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "model/read_errors.hpp"
#include "platform/datetime.hpp"

namespace trovane::model {

using Done = json::Expected<void>;

inline constexpr std::string_view kDateTimeExpecting = "an RFC 3339 formatted date and time string";

inline std::unexpected<json::ReadError> failed(json::ReadError e) {
  return std::unexpected(std::move(e));
}

template <class T>
struct Kind;

// A JSON string.
template <>
struct Kind<std::string> {
  static Done read(json::Reader& r, std::string& out) {
    r.peek_ws();
    return r.read_string_into(out);  // names any other value as "a string"
  }
  static Done take(json::Value&& v, std::string& out) {
    if (!v.is_string()) return failed(invalid_type_of(v, "a string"));
    out = std::move(v.get_ref<std::string&>());
    return {};
  }
  static bool present(const std::string&) { return true; }
  static void write(json::Writer& w, const std::string& s) { w.string(s); }
  static json::Value to_value(const std::string& s) { return s; }
  static void append_sorted(std::string& out, const std::string& s) { json::append_quoted(out, s); }
};

// A JSON string holding a date-time, held in UTC; its parse faults stand just after
// the string.
template <>
struct Kind<DateTime> {
  static Done read(json::Reader& r, DateTime& out) {
    if (r.peek_ws() != '"') return failed(r.invalid_type_here(kDateTimeExpecting));
    thread_local std::string text;
    if (auto s = r.read_string_into(text); !s) return s;
    auto parsed = parse_datetime(text);
    if (!parsed) return failed(r.error(std::move(parsed.error())));
    out = *parsed;
    return {};
  }
  static Done take(json::Value&& v, DateTime& out) {
    if (!v.is_string()) return failed(invalid_type_of(v, kDateTimeExpecting));
    auto parsed = parse_datetime(v.get_ref<const std::string&>());
    if (!parsed) return failed(json::ReadError(std::move(parsed.error())));
    out = *parsed;
    return {};
  }
  static bool present(const DateTime&) { return true; }
  static void write(json::Writer& w, const DateTime& t) { w.string(format_datetime(t)); }
  static json::Value to_value(const DateTime& t) { return format_datetime(t); }
  static void append_sorted(std::string& out, const DateTime& t) { json::append_quoted(out, format_datetime(t)); }
};

// An unsigned count: an integer within range; a negative one is an invalid value, a
// number with a fraction or exponent (or beyond 64 bits) an invalid type.
template <class U>
struct CountKind {
  static constexpr std::string_view name = sizeof(U) == 4 ? "u32" : "u64";

  static json::Expected<U> check(const json::Number& n) {
    switch (n.kind) {
      case json::Number::Kind::U64:
        if (n.u > static_cast<std::uint64_t>(static_cast<U>(-1)))
          return failed(json::ReadError(json::invalid_value(json::describe(n), name)));
        return static_cast<U>(n.u);
      case json::Number::Kind::I64:
        return failed(json::ReadError(json::invalid_value(json::describe(n), name)));
      case json::Number::Kind::F64:
        break;
    }
    return failed(json::ReadError(json::invalid_type(json::describe(n), name)));
  }

  static Done read(json::Reader& r, U& out) {
    int c = r.peek_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) return failed(r.invalid_type_here(name));
    auto n = r.read_number();
    if (!n) return failed(std::move(n.error()));
    auto checked = check(*n);
    if (!checked) return failed(r.error(std::move(checked.error().message)));
    out = *checked;
    return {};
  }
  static Done take(json::Value&& v, U& out) {
    json::Number n;
    if (v.is_number_unsigned()) {
      n.kind = json::Number::Kind::U64;
      n.u = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
      // Built in code as a signed integer; non-negative ones are counts all the same.
      std::int64_t i = v.get<std::int64_t>();
      if (i >= 0) {
        n.kind = json::Number::Kind::U64;
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.kind = json::Number::Kind::I64;
        n.i = i;
      }
    } else {
      return failed(invalid_type_of(v, name));
    }
    auto checked = check(n);
    if (!checked) return failed(std::move(checked.error()));
    out = *checked;
    return {};
  }
  static bool present(const U&) { return true; }
  static void write(json::Writer& w, const U& n) { w.unsigned_integer(n); }
  static json::Value to_value(const U& n) { return static_cast<std::uint64_t>(n); }
  static void append_sorted(std::string& out, const U& n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(n));
    out.append(buf, r.ptr);
  }
};

template <>
struct Kind<std::uint32_t> : CountKind<std::uint32_t> {};
template <>
struct Kind<std::uint64_t> : CountKind<std::uint64_t> {};

// `true` or `false` only.
template <>
struct Kind<bool> {
  static Done read(json::Reader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      out = true;
      return r.read_ident("true");
    }
    if (c == 'f') {
      out = false;
      return r.read_ident("false");
    }
    return failed(r.invalid_type_here("a boolean"));
  }
  static Done take(json::Value&& v, bool& out) {
    if (!v.is_boolean()) return failed(invalid_type_of(v, "a boolean"));
    out = v.get<bool>();
    return {};
  }
  static bool present(const bool&) { return true; }
  static void write(json::Writer& w, const bool& b) { w.boolean(b); }
  static json::Value to_value(const bool& b) { return b; }
  static void append_sorted(std::string& out, const bool& b) { out += b ? "true" : "false"; }
};

// Any JSON value, read with the nesting budget.
template <>
struct Kind<json::Value> {
  static Done read(json::Reader& r, json::Value& out) {
    auto v = r.read_value();
    if (!v) return failed(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  static Done take(json::Value&& v, json::Value& out) {
    out = std::move(v);
    return {};
  }
  static bool present(const json::Value&) { return true; }
  static void write(json::Writer& w, const json::Value& v) { w.value(v); }
  static json::Value to_value(const json::Value& v) { return v; }
  static void append_sorted(std::string& out, const json::Value& v) { json::append_compact(out, v); }
};

// Optional X: null (or, in an object, a missing key) is absent; absent is not written.
template <class T>
struct Kind<std::optional<T>> {
  static Done read(json::Reader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      out.reset();
      return r.read_ident("null");
    }
    return Kind<T>::read(r, out.emplace());
  }
  static Done take(json::Value&& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    return Kind<T>::take(std::move(v), out.emplace());
  }
  static bool present(const std::optional<T>& v) { return v.has_value(); }
  static void write(json::Writer& w, const std::optional<T>& v) { Kind<T>::write(w, *v); }
  static json::Value to_value(const std::optional<T>& v) { return Kind<T>::to_value(*v); }
  static void append_sorted(std::string& out, const std::optional<T>& v) { Kind<T>::append_sorted(out, *v); }
};

// A value kept whole to be read later (a content block's entries, a metadata extra):
// any JSON, read with the nesting budget; strings take the direct path.
inline json::Expected<json::Value> read_kept(json::Reader& r) {
  if (r.peek_ws() == '"') {
    auto s = r.read_string();
    if (!s) return failed(std::move(s.error()));
    return json::Value(std::move(*s));
  }
  return r.read_value();
}

// Runs the end of an array or object after its body, also when the body failed, so
// that a fault without a position is placed just after the closing bracket.
inline Done close_after(json::Reader& r, Done body, Done end) {
  if (!body) return failed(r.fix(std::move(body.error())));
  return end;
}

// A JSON array of X.
template <class T>
struct Kind<std::vector<T>> {
  static Done read(json::Reader& r, std::vector<T>& out) {
    return read_each(r, out, [](const json::Reader&) {});
  }
  // The same, calling after(r) once each element was read.
  template <class After>
  static Done read_each(json::Reader& r, std::vector<T>& out, After&& after) {
    if (r.peek_ws() != '[') return failed(r.invalid_type_here("a sequence"));
    if (auto e = r.enter(); !e) return e;
    r.eat();
    out.clear();
    Done body = [&]() -> Done {
      bool first = true;
      while (true) {
        auto more = r.next_element(first);
        if (!more) return failed(std::move(more.error()));
        if (!*more) return {};
        if (auto e = Kind<T>::read(r, out.emplace_back()); !e) return e;
        after(r);
      }
    }();
    Done end = r.end_array();
    r.leave();
    return close_after(r, std::move(body), std::move(end));
  }
  static Done take(json::Value&& v, std::vector<T>& out) {
    if (!v.is_array()) return failed(invalid_type_of(v, "a sequence"));
    auto& elements = v.get_ref<json::Value::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (json::Value& element : elements) {
      if (auto e = Kind<T>::take(std::move(element), out.emplace_back()); !e) return e;
    }
    return {};
  }
  static bool present(const std::vector<T>&) { return true; }
  static void write(json::Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& element : list) Kind<T>::write(w, element);
    w.end_array();
  }
  static json::Value to_value(const std::vector<T>& list) {
    json::Value array = json::Value::array();
    for (const T& element : list) array.push_back(Kind<T>::to_value(element));
    return array;
  }
  static void append_sorted(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      Kind<T>::append_sorted(out, list[i]);
    }
    out += ']';
  }
};

// A nested record: its own readers and writers. Records whose writing can fail are
// checked by the enclosing record before anything is written, so their result here
// is always a success.
template <class R>
concept NestedRecord = requires(json::Reader& r) {
  { R::deserialize(r) } -> std::same_as<json::Expected<R>>;
};

template <NestedRecord R>
struct Kind<R> {
  static Done read(json::Reader& r, R& out) {
    auto record = R::deserialize(r);
    if (!record) return failed(std::move(record.error()));
    out = std::move(*record);
    return {};
  }
  static Done take(json::Value&& v, R& out) {
    auto record = R::from_value(std::move(v));
    if (!record) return failed(std::move(record.error()));
    out = std::move(*record);
    return {};
  }
  static bool present(const R&) { return true; }
  static void write(json::Writer& w, const R& record) {
    if constexpr (std::is_void_v<decltype(record.serialize_pretty(w))>) {
      record.serialize_pretty(w);
    } else {
      (void)record.serialize_pretty(w);
    }
  }
  static json::Value to_value(const R& record) { return record.to_value(); }
  // Straight from the record where it writes its value form itself, else through it.
  static void append_sorted(std::string& out, const R& record) {
    if constexpr (requires { record.append_sorted(out); }) {
      record.append_sorted(out);
    } else {
      json::append_compact(out, record.to_value());
    }
  }
};

}  // namespace trovane::model
