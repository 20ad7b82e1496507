// The settings file's text: the exact pretty layout it is written in, and the strict
// reader (object or array forms, defaults for missing keys, no repeated keys).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/field_kinds.hpp"
#include "model/field_table.hpp"
#include "model/read_errors.hpp"
#include "settings/config.hpp"

namespace trovane::settings {

namespace {

using model::Done;
using model::failed;

using model::RepeatAt;
using model::TableField;
using model::TableShape;

// Peeks before reading, so that a string, object or other non-number is reported as a wrong type
// for i64. The value is written to out only on success.
Done read_i64(json::Reader& r, std::int64_t& out) {
  int c = r.peek_ws();
  if (c != '-' && !(c >= '0' && c <= '9')) return failed(r.invalid_type_here("i64"));
  auto n = r.read_number();
  if (!n) return failed(std::move(n.error()));
  switch (n->kind) {
    case json::Number::Kind::I64:
      out = n->i;
      return {};
    case json::Number::Kind::U64:
      // An unsigned number is taken as long as it fits: 9223372036854775807 passes, and
      // 9223372036854775808 is an invalid value.
      if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return failed(r.error(json::invalid_value(json::describe(*n), "i64")));
      out = static_cast<std::int64_t>(n->u);
      return {};
    // A floating point number is a type error even when it is whole, so 5.0 is refused where 5 is
    // read.
    case json::Number::Kind::F64:
      break;
  }
  return failed(r.error(json::invalid_type(json::describe(*n), "i64")));
}

// An exact match, so "EN" is unknown. The names must agree with what language_code writes, or a
// saved file would not load again.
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
  // Paired with the leave below. The lambda keeps its early returns inside itself, so leave runs
  // after a failed body as well.
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  Done body = [&]() -> Done {
    bool first = true;
    std::string key;
    auto more = r.next_key(first, key);
    if (!more) return failed(std::move(more.error()));
    // An empty object names no language; it is refused here and does not fall back to the default.
    if (!*more) return failed(r.peek_error("invalid type: map, expected variant identifier"));
    auto language = language_named(key);
    if (!language) return failed(r.error(model::unknown_variant(key, {"zh", "en"}).message));
    if (auto colon = r.colon(); !colon) return colon;
    // The value after the name must be null: {"en": null} is read, {"en": 1} is a type error.
    if (r.peek_ws() != 'n') return failed(r.invalid_type_here("unit variant"));
    if (auto null = r.read_ident("null"); !null) return null;
    out = *language;
    return {};
  }();
  // The body reads a single pair, so a second key is met here, where the object should close.
  // close_after then turns both outcomes into one result.
  Done end = r.end_object();
  r.leave();
  return model::close_after(r, std::move(body), std::move(end));
}

// Every field of an entry is required; the other records keep their defaults for
// what they leave out, in either form. A repeated key is reported after its colon.
Done read_entry(json::Reader& r, WorkspaceEntry& entry) {
  // The order here is also the order of the array form: ["/p", 7] gives the path first and the
  // time second. Moving a row would change which arrays are accepted. The true marks a field that
  // must be present.
  const std::array<TableField, 2> fields = {{
      {"path", true, [&](json::Reader& reader) { return model::Kind<std::string>::read(reader, entry.path); }},
      {"last_viewed_at", true, [&](json::Reader& reader) { return read_i64(reader, entry.last_viewed_at); }},
  }};
  return model::read_table(r, fields,
                           {"struct WorkspaceEntry", "struct WorkspaceEntry with 2 elements", 0, RepeatAt::Colon});
}

Done read_entries(json::Reader& r, std::vector<WorkspaceEntry>& out) {
  if (r.peek_ws() != '[') return failed(r.invalid_type_here("a sequence"));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  // The list read replaces what the vector held; nothing is merged.
  out.clear();
  Done body = [&]() -> Done {
    bool first = true;
    while (true) {
      auto more = r.next_element(first);
      if (!more) return failed(std::move(more.error()));
      if (!*more) return {};
      // The new entry is read in place. The reference from emplace_back is good only until the
      // vector grows again, and read_entry is done by then. A failed entry stays half filled in
      // out, so a caller must drop the list on an error.
      if (auto e = read_entry(r, out.emplace_back(WorkspaceEntry{"", 0})); !e) return e;
    }
  }();
  Done end = r.end_array();
  r.leave();
  return model::close_after(r, std::move(body), std::move(end));
}

Done read_web(json::Reader& r, WebPreferences& web) {
  // False lets a field be left out, in which case web keeps the value it came with. As an array,
  // [3] sets the count and nothing else. The count isn't limited here, so 999 stays 999.
  const std::array<TableField, 3> fields = {{
      {"sessions_per_provider", false,
       [&](json::Reader& reader) { return model::Kind<std::uint64_t>::read(reader, web.sessions_per_provider); }},
      {"language", false, [&](json::Reader& reader) { return read_language(reader, web.language); }},
      {"show_opencode_subagents", false,
       [&](json::Reader& reader) { return model::Kind<bool>::read(reader, web.show_opencode_subagents); }},
  }};
  return model::read_table(r, fields,
                           {"struct WebPreferences", "struct WebPreferences with 3 elements", 3, RepeatAt::Colon});
}

}  // namespace

// Any value other than en comes out as "zh"; a new language needs a line here as well as in
// language_named.
std::string_view language_code(Language language) {
  return language == Language::en ? "en" : "zh";
}

// Shared by the settings file and the workspaces API: the Writer decides the layout, the vector
// the order. A key renamed here must be renamed in read_entry too, or saved entries would no
// longer load.
void write_workspaces(json::Writer& w, const std::vector<WorkspaceEntry>& entries) {
  w.begin_array();
  for (const WorkspaceEntry& entry : entries) {
    w.begin_object();
    w.key("path");
    w.string(entry.path);
    w.key("last_viewed_at");
    w.signed_integer(entry.last_viewed_at);
    w.end_object();
  }
  w.end_array();
}

std::string write_config_text(const TrovaneConfig& config) {
  std::string out;
  // The Writer appends to out, which therefore has to outlive it. The two spaces are the indent of
  // one level.
  json::Writer w(out, "  ");
  w.begin_object();
  w.key("workspaces");
  write_workspaces(w, config.workspaces);
  w.key("selected_workspace");
  if (config.selected_workspace) {
    w.string(*config.selected_workspace);
  } else {
    // With nothing selected the key is still written, as null, and the reader takes null back to
    // an empty optional.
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

json::Expected<TrovaneConfig> read_config_text(std::string_view text) {
  json::Reader r(text);
  TrovaneConfig config;
  // The lambdas fill config through references, starting from its defaults, so a key that is
  // absent leaves its default in place. Row order again fixes the array form: workspaces,
  // selection, web.
  const std::array<TableField, 3> fields = {{
      {"workspaces", false, [&](json::Reader& reader) { return read_entries(reader, config.workspaces); }},
      {"selected_workspace", false,
       [&](json::Reader& reader) {
         return model::Kind<std::optional<std::string>>::read(reader, config.selected_workspace);
       }},
      {"web", false, [&](json::Reader& reader) { return read_web(reader, config.web); }},
  }};
  Done read = model::read_table(
      r, fields, {"struct TrovaneConfig", "struct TrovaneConfig with 3 elements", 3, RepeatAt::Colon});
  // Returning the error discards config, which may be partly filled by now.
  if (!read) return failed(std::move(read.error()));
  // A complete value may be followed by whitespace only; without this check "{} x" would be
  // accepted.
  if (auto end = r.finish(); !end) return failed(std::move(end.error()));
  return config;
}

void sort_workspaces_recent_first(std::vector<WorkspaceEntry>& entries) {
  // Greater-than puts the newest first. Stability matters for equal times: those entries keep
  // their order, so repeated sorts don't shuffle the list.
  std::ranges::stable_sort(entries, [](const WorkspaceEntry& a, const WorkspaceEntry& b) {
    return a.last_viewed_at > b.last_viewed_at;
  });
}

}  // namespace trovane::settings
