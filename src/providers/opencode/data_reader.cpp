// The rows' data texts were parsed whole into values and then picked apart: for a long
// session that held every part's text twice and cost most of the reading. Here the wanted
// members are read straight into the facts with the reader's own primitives and every
// other value is only checked, so that a text gives facts exactly when parsing it would.
#include "providers/opencode/data_reader.hpp"

#include <cstring>
#include <limits>

#include "json/check_value.hpp"
#include "json/object_members.hpp"
#include "json/reader.hpp"

namespace trovane::opencode {

namespace {

using json::optional_string;
using json::read_array;
using json::read_object;
using json::Reader;

bool is(std::string_view key, const char* name) {
  const std::size_t n = std::strlen(name);
  return key.size() == n && std::memcmp(key.data(), name, n) == 0;
}

// Reads the value as a number into `out` when it is one, as the value reader reads it;
// any other value is checked and leaves `out` empty.
bool optional_number(Reader& r, std::optional<json::Number>& out) {
  const int c = r.peek_ws();
  if (c == '-' || (c >= '0' && c <= '9')) {
    auto number = r.read_number();
    if (!number) return false;
    out = *number;
    return true;
  }
  out.reset();
  return json::check_value(r).has_value();
}

std::optional<std::int64_t> as_int64(const std::optional<json::Number>& n) {
  if (!n) return std::nullopt;
  if (n->kind == json::Number::Kind::I64) return n->i;
  if (n->kind == json::Number::Kind::U64 &&
      n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(n->u);
  }
  return std::nullopt;
}

// Non-negative integers read as U64; a negative one or one with a fraction is no count.
std::optional<std::uint64_t> as_count(const std::optional<json::Number>& n) {
  if (n && n->kind == json::Number::Kind::U64) return n->u;
  return std::nullopt;
}

std::optional<double> as_double(const std::optional<json::Number>& n) {
  if (!n) return std::nullopt;
  switch (n->kind) {
    case json::Number::Kind::U64:
      return static_cast<double>(n->u);
    case json::Number::Kind::I64:
      return static_cast<double>(n->i);
    case json::Number::Kind::F64:
      return n->f;
  }
  return std::nullopt;
}

// The members of the value read by `member` when it is an object; any other value is
// only checked (the caller has emptied the fields `member` feeds beforehand).
template <class Member>
bool nested_object(Reader& r, std::string& key, Member&& member) {
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  return read_object(r, key, member);
}

struct Scratch {
  std::string key;
  std::string text;
};

// Reads the whole text as one object, each member through `member`; false when the text
// is no object or not JSON.
template <class Member>
bool whole_object(Reader& r, Scratch& s, Member&& member) {
  if (r.peek_ws() != '{') return false;
  return read_object(r, s.key, member) && r.finish().has_value();
}

}  // namespace

MessageFacts read_message_data(std::string_view text, bool& is_object) {
  Reader r(text);
  Scratch s;
  MessageFacts f;
  // "providerID" and "modelID" themselves, and the same keys of "model", until the end
  // decides which counts.
  bool top_provider = false, top_model = false;
  std::optional<std::string> model_provider, model_model;
  std::optional<json::Number> created, input, output, total, cost;
  const bool ok = whole_object(r, s, [&](std::string_view key) {
    if (is(key, "id")) return optional_string(r, f.id);
    if (is(key, "role")) return optional_string(r, f.role);
    if (is(key, "parentID")) return optional_string(r, f.parent);
    if (is(key, "finish")) return optional_string(r, f.finish);
    if (is(key, "agent")) return optional_string(r, f.agent);
    if (is(key, "mode")) return optional_string(r, f.mode);
    if (is(key, "cost")) return optional_number(r, cost);
    if (is(key, "providerID")) {
      top_provider = true;
      return optional_string(r, f.provider);
    }
    if (is(key, "modelID")) {
      top_model = true;
      return optional_string(r, f.model);
    }
    if (is(key, "time")) {
      created.reset();
      return nested_object(r, s.key, [&](std::string_view inner) {
        if (is(inner, "created")) return optional_number(r, created);
        return json::check_value(r).has_value();
      });
    }
    if (is(key, "model")) {
      model_provider.reset();
      model_model.reset();
      return nested_object(r, s.key, [&](std::string_view inner) {
        if (is(inner, "providerID")) return optional_string(r, model_provider);
        if (is(inner, "modelID")) return optional_string(r, model_model);
        return json::check_value(r).has_value();
      });
    }
    if (is(key, "tokens")) {
      f.has_tokens = true;
      input.reset();
      output.reset();
      total.reset();
      return nested_object(r, s.key, [&](std::string_view inner) {
        if (is(inner, "input")) return optional_number(r, input);
        if (is(inner, "output")) return optional_number(r, output);
        if (is(inner, "total")) return optional_number(r, total);
        return json::check_value(r).has_value();
      });
    }
    return json::check_value(r).has_value();
  });
  is_object = ok;
  if (!ok) return {};
  if (!top_provider) f.provider = std::move(model_provider);
  if (!top_model) f.model = std::move(model_model);
  f.created = as_int64(created);
  f.input_tokens = as_count(input);
  f.output_tokens = as_count(output);
  f.total_tokens = as_count(total);
  f.cost = as_double(cost);
  return f;
}

PartFacts read_part_data(std::string_view text) {
  Reader r(text);
  Scratch s;
  PartFacts f;
  const bool ok = whole_object(r, s, [&](std::string_view key) {
    if (is(key, "type")) return optional_string(r, f.type);
    if (is(key, "text")) return optional_string(r, f.text);
    if (is(key, "hash")) return optional_string(r, f.hash);
    if (is(key, "callID")) return optional_string(r, f.call_id);
    if (is(key, "tool")) return optional_string(r, f.tool);
    if (is(key, "mime")) return optional_string(r, f.mime);
    if (is(key, "filename")) return optional_string(r, f.filename);
    if (is(key, "url")) return optional_string(r, f.url);
    if (is(key, "files")) {
      f.files.clear();
      if (r.peek_ws() != '[') return json::check_value(r).has_value();
      return read_array(r, [&] {
        if (r.peek() != '"') return json::check_value(r).has_value();
        if (!r.read_string_into(s.text)) return false;
        if (!f.files.empty()) f.files += ", ";
        f.files += s.text;
        return true;
      });
    }
    if (is(key, "state")) {
      f.output.reset();
      f.error.reset();
      f.status.reset();
      f.input.reset();
      return nested_object(r, s.key, [&](std::string_view inner) {
        if (is(inner, "output")) return optional_string(r, f.output);
        if (is(inner, "error")) return optional_string(r, f.error);
        if (is(inner, "status")) return optional_string(r, f.status);
        if (is(inner, "input")) {
          auto value = r.read_value();
          if (!value) return false;
          f.input = std::move(*value);
          return true;
        }
        return json::check_value(r).has_value();
      });
    }
    return json::check_value(r).has_value();
  });
  if (!ok) return {};
  return f;
}

}  // namespace trovane::opencode
