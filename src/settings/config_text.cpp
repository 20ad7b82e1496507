// The settings file's text: the exact pretty layout it is written in, and the strict
// reader (object or array forms, defaults for missing keys, no repeated keys).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/field_kinds.hpp"
#include "model/read_errors.hpp"
#include "settings/config.hpp"

namespace trovane::settings {

namespace {

using model::Done;
using model::failed;

// How a record's fields are read: one call per field, by its declared index.
using FieldReader = std::function<Done(json::Reader&, std::size_t)>;

// Turns settings into JSON text and back. Reading starts at read_config_text, which fills a
// default TrovaneConfig: read_record accepts an object or an array, and calls a field callback
// with the index of each declared name, which may descend into read_entries or read_web. All
// readers advance the same json::Reader, so each must consume exactly its own value. The first
// error travels up through the Done results and no partly filled config is returned. Writing is a
// single pass in fixed key order.
struct RecordShape {
  std::string_view expecting;  // "struct X"
  std::string_view length;     // "struct X with N elements"
  std::span<const std::string_view> names;
  // Every field required (in an object and in an array); otherwise missing fields and
  // a short array leave the defaults.
  bool all_required;
};

// Reads keys until the object has no more, sending each known one to its field by index. Unknown
// keys are skipped before the duplicate check, so repeating an unknown key is accepted while
// repeating a known one is an error.
Done read_object_fields(json::Reader& r, const RecordShape& shape, const FieldReader& field) {
  // Indexed by field without a bounds check, so a shape may declare at most 8 names; the longest
  // here has 3.
  std::array<bool, 8> seen{};
  bool first = true;
  std::string key;
  while (true) {
    auto more = r.next_key(first, key);
    if (!more) return failed(std::move(more.error()));
    if (!*more) break;
    auto it = std::ranges::find(shape.names, std::string_view(key));
    // The colon is consumed before the name is judged, which decides the reported position: in
    // {"web":{},"web":{}} the duplicate is reported at column 16, the second colon.
    if (auto c = r.colon(); !c) return c;
    if (it == shape.names.end()) {
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    auto index = static_cast<std::size_t>(it - shape.names.begin());
    if (seen[index]) return failed(model::duplicate_field(key));
    seen[index] = true;
    if (auto v = field(r, index); !v) return v;
  }
  // Can be decided only after the last key. The first absent name in declared order is the one
  // reported.
  if (shape.all_required)
    for (std::size_t i = 0; i < shape.names.size(); ++i)
      if (!seen[i]) return failed(model::missing_field(shape.names[i]));
  return {};
}

// Takes elements by position and stops after the last declared name. A surplus element is left
// unread, so that closing the array fails on it. For web, [3,"zh"] sets indexes 0 and 1, finds no
// third element and leaves show_opencode_subagents at its default.
Done read_array_fields(json::Reader& r, const RecordShape& shape, const FieldReader& field) {
  bool first = true;
  for (std::size_t index = 0; index < shape.names.size(); ++index) {
    auto more = r.next_element(first);
    if (!more) return failed(std::move(more.error()));
    if (!*more) {
      // Here index equals the number of elements read: ["/p"] as an entry gives "invalid length
      // 1".
      if (shape.all_required) return failed(model::invalid_length(index, shape.length));
      return {};
    }
    if (auto v = field(r, index); !v) return v;
  }
  return {};
}

Done read_record(json::Reader& r, const RecordShape& shape, const FieldReader& field) {
  int c = r.peek_ws();
  bool object = c == '{';
  if (!object && c != '[') return failed(r.invalid_type_here(shape.expecting));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  Done body = object ? read_object_fields(r, shape, field) : read_array_fields(r, shape, field);
  // The closing bracket is tried even when the body failed, and close_after receives both results.
  // From the successful enter onwards nothing returns early, so leave always runs to match it.
  Done end = object ? r.end_object() : r.end_array();
  r.leave();
  return model::close_after(r, std::move(body), std::move(end));
}

Done read_i64(json::Reader& r, std::int64_t& out) {
  int c = r.peek_ws();
  // Only a minus sign or a digit can begin a number, so strings, null and the rest get a type
  // error before any parsing.
  if (c != '-' && !(c >= '0' && c <= '9')) return failed(r.invalid_type_here("i64"));
  auto n = r.read_number();
  if (!n) return failed(std::move(n.error()));
  switch (n->kind) {
    case json::Number::Kind::I64:
      out = n->i;
      return {};
    case json::Number::Kind::U64:
      // An unsigned value is accepted up to 9223372036854775807, which makes the cast below
      // lossless; 9223372036854775808 is an invalid value.
      if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return failed(r.error(json::invalid_value(json::describe(*n), "i64")));
      out = static_cast<std::int64_t>(n->u);
      return {};
    // Numbers read as floating point are refused even when whole, as a type error and not a range
    // error.
    case json::Number::Kind::F64:
      break;
  }
  return failed(r.error(json::invalid_type(json::describe(*n), "i64")));
}

std::optional<Language> language_named(std::string_view name) {
  if (name == "zh") return Language::zh;
  if (name == "en") return Language::en;
  return std::nullopt;
}

// "zh", "en", or the object form {"zh": null} / {"en": null}.
Done read_language(json::Reader& r, Language& out) {
  int c = r.peek_ws();
  if (c == '"') {
    auto name = r.read_string();
    if (!name) return failed(std::move(name.error()));
    auto language = language_named(*name);
    if (!language) return failed(r.error(model::unknown_variant(*name, {"zh", "en"}).message));
    out = *language;
    return {};
  }
  if (c != '{') return failed(r.invalid_type_here("variant identifier"));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  // Wrapped in a lambda so that each early return still reaches end_object and leave below. It
  // reads one key; a second one is left for end_object to refuse.
  Done body = [&]() -> Done {
    bool first = true;
    std::string key;
    auto more = r.next_key(first, key);
    if (!more) return failed(std::move(more.error()));
    if (!*more) return failed(r.peek_error("invalid type: map, expected variant identifier"));
    auto language = language_named(key);
    if (!language) return failed(r.error(model::unknown_variant(key, {"zh", "en"}).message));
    if (auto colon = r.colon(); !colon) return colon;
    if (r.peek_ws() != 'n') return failed(r.invalid_type_here("unit variant"));
    if (auto null = r.read_ident("null"); !null) return null;
    // Assigned after the null has been read, so a failed object form leaves the earlier language
    // in place.
    out = *language;
    return {};
  }();
  Done end = r.end_object();
  r.leave();
  return model::close_after(r, std::move(body), std::move(end));
}

// The position of a name is its index in the callbacks below and its place in the array form.
// Reordering one of these lists means changing the callback with it, and changes which arrays are
// accepted.
constexpr std::array<std::string_view, 2> kEntryNames = {"path", "last_viewed_at"};
constexpr std::array<std::string_view, 3> kWebNames = {"sessions_per_provider", "language",
                                                       "show_opencode_subagents"};
constexpr std::array<std::string_view, 3> kConfigNames = {"workspaces", "selected_workspace", "web"};

Done read_entry(json::Reader& r, WorkspaceEntry& entry) {
  // The final true makes both fields required: an entry has no usable default for its path or
  // time.
  RecordShape shape{"struct WorkspaceEntry", "struct WorkspaceEntry with 2 elements", kEntryNames, true};
  return read_record(r, shape, [&](json::Reader& reader, std::size_t index) -> Done {
    if (index == 0) return model::Kind<std::string>::read(reader, entry.path);
    return read_i64(reader, entry.last_viewed_at);
  });
}

Done read_entries(json::Reader& r, std::vector<WorkspaceEntry>& out) {
  if (r.peek_ws() != '[') return failed(r.invalid_type_here("a sequence"));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  out.clear();
  Done body = [&]() -> Done {
    bool first = true;
    while (true) {
      auto more = r.next_element(first);
      if (!more) return failed(std::move(more.error()));
      if (!*more) return {};
      // The entry is appended first and filled in place. The reference stays valid because nothing
      // else is appended while it is being read. On failure the partial entry stays in out, but
      // read_config_text then drops the whole config.
      if (auto e = read_entry(r, out.emplace_back(WorkspaceEntry{"", 0})); !e) return e;
    }
  }();
  Done end = r.end_array();
  r.leave();
  return model::close_after(r, std::move(body), std::move(end));
}

// Each field is optional, so {"language":"en"} keeps the count and flag that web already holds.
Done read_web(json::Reader& r, WebPreferences& web) {
  RecordShape shape{"struct WebPreferences", "struct WebPreferences with 3 elements", kWebNames, false};
  return read_record(r, shape, [&](json::Reader& reader, std::size_t index) -> Done {
    if (index == 0) return model::Kind<std::uint64_t>::read(reader, web.sessions_per_provider);
    if (index == 1) return read_language(reader, web.language);
    return model::Kind<bool>::read(reader, web.show_opencode_subagents);
  });
}

}  // namespace

std::string_view language_code(Language language) { return language == Language::en ? "en" : "zh"; }

// The order of these calls is the order of keys in the file, and the tests compare the result byte
// for byte. Indentation is two spaces, and no newline follows the last brace.
std::string write_config_text(const TrovaneConfig& config) {
  std::string out;
  json::Writer w(out, "  ");
  w.begin_object();
  w.key("workspaces");
  w.begin_array();
  for (const WorkspaceEntry& entry : config.workspaces) {
    w.begin_object();
    w.key("path");
    w.string(entry.path);
    w.key("last_viewed_at");
    w.signed_integer(entry.last_viewed_at);
    w.end_object();
  }
  w.end_array();
  w.key("selected_workspace");
  if (config.selected_workspace) {
    w.string(*config.selected_workspace);
  } else {
    w.null();
  }
  w.key("web");
  w.begin_object();
  w.key("sessions_per_provider");
  w.unsigned_integer(config.web.sessions_per_provider);
  w.key("language");
  w.string(language_code(config.web.language));
  w.key("show_opencode_subagents");
  w.boolean(config.web.show_opencode_subagents);
  w.end_object();
  w.end_object();
  return out;
}

// Values are taken as written: a sessions_per_provider of 999 stays 999, since limits are not
// applied here.
json::Expected<TrovaneConfig> read_config_text(std::string_view text) {
  json::Reader r(text);
  TrovaneConfig config;
  RecordShape shape{"struct TrovaneConfig", "struct TrovaneConfig with 3 elements", kConfigNames, false};
  Done read = read_record(r, shape, [&](json::Reader& reader, std::size_t index) -> Done {
    if (index == 0) return read_entries(reader, config.workspaces);
    if (index == 1) return model::Kind<std::optional<std::string>>::read(reader, config.selected_workspace);
    return read_web(reader, config.web);
  });
  if (!read) return failed(std::move(read.error()));
  // Rejects anything but whitespace after the top value, so "{} x" fails at column 4.
  if (auto end = r.finish(); !end) return failed(std::move(end.error()));
  return config;
}

void sort_workspaces_recent_first(std::vector<WorkspaceEntry>& entries) {
  // Stable, so entries with equal times keep their file order. The comparison has to stay strict:
  // with >= two equal entries would each precede the other, which the sort does not allow.
  std::ranges::stable_sort(entries, [](const WorkspaceEntry& a, const WorkspaceEntry& b) {
    return a.last_viewed_at > b.last_viewed_at;
  });
}

}  // namespace trovane::settings
