// The JSON forms shared by every record: a record is a schema (its fields in declared
// order, its expecting and element-count texts) and these templates do the rest.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/object_walk.hpp"
#include "model/field_kinds.hpp"

namespace trovane::model {

// One field: its JSON key and where it lives in the record. Optional fields are those
// of type std::optional; every other field is required.
template <class R, class T>
struct Field {
  using Type = T;
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member};
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// A schema S has: `using Record`, `static constexpr std::tuple fields`,
// `static constexpr std::string_view expecting` ("struct X") and `length` ("struct X
// with N elements").
template <class S>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(S::fields)>>;

// Calls f(field) for the field at `index` and returns its result.
template <class S, class F>
Done with_field(std::size_t index, F&& f) {
  Done result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (result = f(std::get<I>(S::fields)), true) : false) || ...);
  }
  (std::make_index_sequence<field_count<S>>{});
  return result;
}

// The field a key names, or field_count<S> for a key to ignore.
template <class S>
std::size_t match_field(std::string_view key) {
  std::size_t found = field_count<S>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((std::get<I>(S::fields).key == key ? (found = I, true) : false) || ...);
  }
  (std::make_index_sequence<field_count<S>>{});
  return found;
}

template <class S>
using Seen = std::array<bool, field_count<S>>;

// After an object: the first required field not seen, in declared order.
template <class S>
Done check_missing(const Seen<S>& seen) {
  Done result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((!is_optional<typename std::tuple_element_t<I, std::remove_cvref_t<decltype(S::fields)>>::Type> &&
                    !seen[I]
                ? (result = failed(missing_field(std::get<I>(S::fields).key)), true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<field_count<S>>{});
  return result;
}

// ---------------------------------------------------------------- from JSON text

// Ignored keys: the value is checked for well-formed JSON and dropped.
struct SkipUnknown {
  Done operator()(json::Reader& r, const std::string&) const { return r.skip_value(); }
};

// The entries of an object, after its '{' up to (not including) its '}'. A repeated
// key fails as soon as it is read; required keys are checked once the object ended.
template <class S, class Unknown>
Done read_object_body(json::Reader& r, typename S::Record& record, Unknown& unknown) {
  Seen<S> seen{};
  std::string key;
  Done body = json::read_fields(
      r, key, seen, json::RepeatAt::Key, [](std::string_view name) { return match_field<S>(name); },
      [&](std::size_t index) {
        return with_field<S>(index, [&](const auto& f) {
          using T = typename std::remove_cvref_t<decltype(f)>::Type;
          return Kind<T>::read(r, record.*(f.member));
        });
      },
      [&](std::string_view) { return unknown(r, key); });
  if (!body) return body;
  return check_missing<S>(seen);
}

// The array form: one element per field in declared order, every one required.
template <class S>
Done read_array_body(json::Reader& r, typename S::Record& record) {
  bool first = true;
  for (std::size_t index = 0; index < field_count<S>; ++index) {
    auto more = r.next_element(first);
    if (!more) return failed(std::move(more.error()));
    if (!*more) return failed(invalid_length(index, S::length));
    Done value = with_field<S>(index, [&](const auto& f) {
      using T = typename std::remove_cvref_t<decltype(f)>::Type;
      return Kind<T>::read(r, record.*(f.member));
    });
    if (!value) return value;
  }
  return {};
}

enum class Forms { ObjectAndArray, ObjectOnly };

// A record from the text cursor: its object form (and array form, unless the record
// has none), each field parsed into its place (into a record the caller set up, or a
// fresh one).
template <class S, class Unknown = SkipUnknown>
Done read_text_into(json::Reader& r, typename S::Record& record, Forms forms = Forms::ObjectAndArray,
                    Unknown unknown = {}) {
  int c = r.peek_ws();
  bool object = c == '{';
  if (!object && (c != '[' || forms == Forms::ObjectOnly)) return failed(r.invalid_type_here(S::expecting));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  Done body = object ? read_object_body<S>(r, record, unknown) : read_array_body<S>(r, record);
  Done end = object ? r.end_object() : r.end_array();
  r.leave();
  return close_after(r, std::move(body), std::move(end));
}

template <class S, class Unknown = SkipUnknown>
json::Expected<typename S::Record> read_text(json::Reader& r, Forms forms = Forms::ObjectAndArray,
                                             Unknown unknown = {}) {
  typename S::Record record{};
  if (auto read = read_text_into<S>(r, record, forms, std::move(unknown)); !read)
    return failed(std::move(read.error()));
  return record;
}

// ---------------------------------------------------------------- from a JSON value

struct DropUnknown {
  Done operator()(const std::string&, json::Value&&) const { return {}; }
};

// The entries of an object (or of kept entries, which may repeat a key), in the order
// given: for a JSON value that is ascending byte order, so the first faulty key by
// bytes is the one reported.
template <class S, class Entries, class Unknown>
Done read_entries(Entries& entries, typename S::Record& record, Unknown& unknown) {
  Seen<S> seen{};
  for (auto& [key, value] : entries) {
    std::size_t index = match_field<S>(key);
    if (index == field_count<S>) {
      if (auto u = unknown(key, std::move(value)); !u) return u;
      continue;
    }
    if (seen[index]) return failed(json::duplicate_field(key));
    seen[index] = true;
    Done taken = with_field<S>(index, [&](const auto& f) {
      using T = typename std::remove_cvref_t<decltype(f)>::Type;
      return Kind<T>::take(std::move(value), record.*(f.member));
    });
    if (!taken) return taken;
  }
  return check_missing<S>(seen);
}

// The elements of an array form; the caller judges surplus elements.
template <class S>
Done read_elements(std::span<json::Value> elements, typename S::Record& record) {
  for (std::size_t index = 0; index < field_count<S>; ++index) {
    if (index >= elements.size()) return failed(invalid_length(index, S::length));
    Done taken = with_field<S>(index, [&](const auto& f) {
      using T = typename std::remove_cvref_t<decltype(f)>::Type;
      return Kind<T>::take(std::move(elements[index]), record.*(f.member));
    });
    if (!taken) return taken;
  }
  return {};
}

// A record from a JSON value (consumed): object or array form; no positions.
template <class S, class Unknown = DropUnknown>
json::Expected<typename S::Record> read_value(json::Value&& v, Forms forms = Forms::ObjectAndArray,
                                              Unknown unknown = {}) {
  typename S::Record record{};
  if (v.is_object()) {
    auto& entries = v.get_ref<json::Value::object_t&>();
    if (auto e = read_entries<S>(entries, record, unknown); !e) return failed(std::move(e.error()));
    return record;
  }
  if (v.is_array() && forms == Forms::ObjectAndArray) {
    auto& elements = v.get_ref<json::Value::array_t&>();
    if (auto e = read_elements<S>(elements, record); !e) return failed(std::move(e.error()));
    if (elements.size() > field_count<S>) return failed(invalid_length(elements.size(), kFewerElementsInArray));
    return record;
  }
  return failed(invalid_type_of(v, S::expecting));
}

// ---------------------------------------------------------------- writing

// The present fields in declared order, each as key and value; absent optional
// fields are left out.
template <class S>
void write_fields(json::Writer& w, const typename S::Record& record) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using T = typename std::remove_cvref_t<decltype(f)>::Type;
              const T& value = record.*(f.member);
              if (!Kind<T>::present(value)) return;
              w.key(f.key);
              Kind<T>::write(w, value);
            }(),
            ...);
      },
      S::fields);
}

template <class S>
void write_object(json::Writer& w, const typename S::Record& record) {
  w.begin_object();
  write_fields<S>(w, record);
  w.end_object();
}

template <class S>
void value_fields(json::Value& object, const typename S::Record& record) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using T = typename std::remove_cvref_t<decltype(f)>::Type;
              const T& value = record.*(f.member);
              if (!Kind<T>::present(value)) return;
              object[std::string(f.key)] = Kind<T>::to_value(value);
            }(),
            ...);
      },
      S::fields);
}

template <class S>
json::Value value_object(const typename S::Record& record) {
  json::Value object = json::Value::object();
  value_fields<S>(object, record);
  return object;
}

// ---------------------------------------------------------------- the value form as text

template <class S>
constexpr std::array<std::string_view, field_count<S>> field_keys() {
  std::array<std::string_view, field_count<S>> keys{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((keys[I] = std::get<I>(S::fields).key), ...);
  }
  (std::make_index_sequence<field_count<S>>{});
  return keys;
}

// Whether no key holds a byte a JSON string must escape, so keys go out as they are.
template <class S>
constexpr bool plain_keys() {
  for (std::string_view key : field_keys<S>()) {
    for (char c : key) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
  }
  return true;
}

// The fields' indices in ascending byte order of their keys, the order of the value
// form's object.
template <class S>
inline constexpr auto sorted_fields = [] {
  static_assert(plain_keys<S>(), "field keys are written without escaping");
  const auto keys = field_keys<S>();
  std::array<std::size_t, field_count<S>> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}();

// ',' unless it is the object's first entry, then the key and ':'; a name of a schema
// goes as it is, any other key escaped.
inline void append_entry_key(std::string& out, bool& first, std::string_view name) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += name;
  out += "\":";
}
inline void append_entry_quoted_key(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  json::append_quoted(out, key);
  out += ':';
}

// From the place `next` in the sorted order on, the present fields whose keys sort
// before `bound` (all that are left when there is none), so that entries that are not
// fields can be merged in between; `next` is left at the first field not written.
template <class S>
void append_sorted_fields(std::string& out, const typename S::Record& record, std::size_t& next, bool& first,
                          std::optional<std::string_view> bound = std::nullopt) {
  for (; next < field_count<S>; ++next) {
    bool stop = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((sorted_fields<S>[next] == I ? (
                                                [&] {
                                                  const auto& f = std::get<I>(S::fields);
                                                  if (bound && !(f.key < *bound)) {
                                                    stop = true;
                                                    return;
                                                  }
                                                  using T = typename std::remove_cvref_t<decltype(f)>::Type;
                                                  const T& value = record.*(f.member);
                                                  if (!Kind<T>::present(value)) return;
                                                  append_entry_key(out, first, f.key);
                                                  Kind<T>::append_sorted(out, value);
                                                }(),
                                                true)
                                          : false) ||
             ...);
    }
    (std::make_index_sequence<field_count<S>>{});
    if (stop) return;
  }
}

// The compact text of value_object<S>(record): the bytes Writer(out).value() gives it.
template <class S>
void append_sorted_object(std::string& out, const typename S::Record& record) {
  out += '{';
  std::size_t next = 0;
  bool first = true;
  append_sorted_fields<S>(out, record, next, first);
  out += '}';
}

}  // namespace trovane::model
