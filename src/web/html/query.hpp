// Percent decoding of URL components and the strict decoding of URL queries into
// records (a repeated field is an error), as the JSON API and the dialogs read them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

// "%" and two hexadecimal digits (either case) become that byte; any other "%" stays as
// it is; with `plus_is_space` a "+" becomes a space. The result is raw bytes.
std::string percent_decode_bytes(std::string_view text, bool plus_is_space);
// A query component: "+" is a space, then the bytes read as UTF-8 with every invalid
// sequence replaced by U+FFFD.
std::string percent_decode(std::string_view component);

// The pieces of a raw query: split at "&" (empty pieces skipped), each at its first
// "=" (no "=": the empty value), names and values decoded by percent_decode.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

// One field of a record decoded from a query. A boolean field accepts exactly "true"
// or "false".
struct FormField {
  std::string_view name;
  bool boolean = false;
};

// The decoded values of a record's fields, by field name; absent when not given.
class FormFields {
 public:
  const std::optional<std::string>& get(std::string_view name) const;
  // The value of a boolean field: absent, or true / false.
  std::optional<bool> flag(std::string_view name) const;
  // The first of `names` that is absent, as "missing field `{}`", in the given order.
  Result<void> require(std::initializer_list<std::string_view> names) const;

 private:
  friend Result<FormFields> decode_form(std::string_view, std::initializer_list<FormField>);
  std::vector<std::pair<std::string, std::optional<std::string>>> values_;
};

// Decodes a raw query for the given fields, in the query's order: a field given twice
// fails "duplicate field `{}`", a bad boolean "{name}: provided string was not `true`
// or `false`"; other names are ignored. The error's message is the description that
// query_rejection puts after its prefix.
Result<FormFields> decode_form(std::string_view query, std::initializer_list<FormField> fields);

// 400, text/plain: "Failed to deserialize query string: " and the description.
Response query_rejection(const Error& error);

struct ListQuery {
  std::optional<bool> all;
  std::optional<std::string> provider;
  std::optional<std::string> dir;
  std::optional<std::string> workspace;
};

struct FindQuery {
  std::optional<std::string> dir;
  std::optional<std::string> session;
  std::optional<std::string> provider;
};

Result<ListQuery> decode_list_query(std::string_view query);
Result<FindQuery> decode_find_query(std::string_view query);

}  // namespace trovane::web
