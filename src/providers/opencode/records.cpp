// The session row as a session object, and the compact and pretty text forms that the
// database's data column and the storage files hold.
#include "providers/opencode/records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "platform/text.hpp"

namespace trovane::opencode {

namespace {

using platform::sqlite::ColumnType;
using platform::sqlite::Statement;

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer:
      return "Integer";
    case ColumnType::Real:
      return "Real";
    case ColumnType::Text:
      return "Text";
    case ColumnType::Blob:
      return "Blob";
    case ColumnType::Null:
      return "Null";
  }
  return "Null";
}

// The index counts from zero, and the name is the one the statement reports, not the key in
// kColumns. A null in the fourth column starts "Invalid column type Null at index: 3".
Error column_error(const Statement& row, int column) {
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(row.column_type(column)),
                           column, row.column_name(column)));
}

enum class Kind { Text, Integer };
// A required column without a usable value fails the whole read; an optional one just leaves its
// key out.
struct Column {
  std::string_view key;
  Kind kind;
  bool required;
};

// The select's columns in order, with the session object's key for each.
constexpr Column kColumns[] = {
    {"id", Kind::Text, true},
    {"projectID", Kind::Text, true},
    {"parentID", Kind::Text, false},
    {"slug", Kind::Text, true},
    {"directory", Kind::Text, true},
    {"title", Kind::Text, true},
    {"version", Kind::Text, true},
    {"shareURL", Kind::Text, false},
    {"summaryAdditions", Kind::Integer, false},
    {"summaryDeletions", Kind::Integer, false},
    {"summaryFiles", Kind::Integer, false},
    {"summaryDiffs", Kind::Text, false},
    {"revert", Kind::Text, false},
    {"permission", Kind::Text, false},
    {"created", Kind::Integer, true},
    {"updated", Kind::Integer, true},
    {"compacting", Kind::Integer, false},
    {"archived", Kind::Integer, false},
    {"workspaceID", Kind::Text, false},
};
// Zero-based positions in kColumns, both inclusive: "created" is 14 and "archived" 17. A column
// added or removed before them shifts both numbers, and the select has to change in step.
constexpr int kFirstTimeColumn = 14;
constexpr int kLastTimeColumn = 17;

}  // namespace

std::optional<std::string> utf8_column(const Statement& row, int column) {
  auto text = utf8_column_view(row, column);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Non-text values and invalid UTF-8 both come back as nothing. The view is for use while the
// statement stays on this row; utf8_column gives a copy that outlasts it.
std::optional<std::string_view> utf8_column_view(const Statement& row, int column) {
  const std::optional<std::string_view> text = row.text_view_if_text(column);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

Result<json::Value> query_session_row(Statement& select, std::string_view id) {
  // SQLite refuses to bind on a statement that has been stepped and not reset, so this lets one
  // prepared select serve many ids.
  select.reset();
  // Parameters are numbered from 1, while the columns read below are numbered from 0.
  if (auto b = select.bind(1, id); !b) return fail(b.error());
  Result<bool> row = select.step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");

  json::Value session = json::Value::object();
  json::Value time = json::Value::object();
  for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
    const Column& c = kColumns[column];
    json::Value value;
    if (c.kind == Kind::Text) {
      if (auto text = utf8_column(select, column)) value = std::move(*text);
    } else if (auto n = select.int_if_int(column)) {
      value = *n;
    }
    // Null here covers a null column, one of the wrong type and text that is not valid UTF-8, so
    // all three are treated alike.
    if (value.is_null()) {
      if (c.required) return fail(column_error(select, column));
      continue;
    }
    // Columns 14 to 17 go under "time", where session_shell looks for "created" and "updated";
    // "workspaceID" at 18 goes back to the session object.
    json::Value& into = column >= kFirstTimeColumn && column <= kLastTimeColumn ? time : session;
    into[std::string(c.key)] = std::move(value);
  }
  session["time"] = std::move(time);
  return session;
}

// Keys are dropped at the top level only; a nested member of the same name is still written. If
// every key is dropped, the text is an empty object.
std::string data_text(const json::Value& object, std::initializer_list<std::string_view> drop) {
  // Written member by member, so that a large object is not copied to leave keys out.
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::find(drop.begin(), drop.end(), it.key()) != drop.end()) continue;
    writer.key(it.key());
    writer.value(it.value());
  }
  writer.end_object();
  return out;
}

// Keeps every member, unlike data_text, and indents each level by two spaces.
std::string file_text(const json::Value& object) {
  return json::to_pretty(object, "  ");
}

std::string time_text(std::int64_t millis) {
  return std::to_string(millis);
}

}  // namespace trovane::opencode
