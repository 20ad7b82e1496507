// OpenCode's records as this provider reads and writes them: the SQL it runs, the
// session row turned into a session object, and the two text forms of an object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/error.hpp"
#include "platform/sqlite.hpp"

namespace trovane::opencode {

namespace sql {
inline constexpr std::string_view kListSessions =
    "SELECT id, project_id, directory, title, time_created, time_updated FROM session "
    "WHERE time_archived IS NULL ORDER BY time_updated DESC";
inline constexpr std::string_view kSelectSession =
    "SELECT id, project_id, parent_id, slug, directory, title, version, share_url, "
    "summary_additions, summary_deletions, summary_files, summary_diffs, revert, permission, "
    "time_created, time_updated, time_compacting, time_archived, workspace_id FROM session "
    "WHERE id = ?1";
inline constexpr std::string_view kSelectMessages =
    "SELECT id, session_id, time_created, time_updated, data FROM message WHERE session_id = ?1 "
    "ORDER BY time_created";
// How many message rows the session has, for sizing what the reading holds.
inline constexpr std::string_view kCountMessages = "SELECT count(*) FROM message WHERE session_id = ?1";
inline constexpr std::string_view kSelectParts =
    "SELECT id, message_id, session_id, time_created, time_updated, data FROM part "
    "WHERE session_id = ?1";
inline constexpr std::string_view kInsertProject =
    "INSERT INTO project (id, worktree, vcs, name, time_created, time_updated, sandboxes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO NOTHING";
inline constexpr std::string_view kInsertSession =
    "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, "
    "time_updated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
inline constexpr std::string_view kInsertMessage =
    "INSERT INTO message (id, session_id, time_created, time_updated, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kInsertPart =
    "INSERT INTO part (id, message_id, session_id, time_created, time_updated, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr std::string_view kDeleteParts = "DELETE FROM part WHERE session_id = ?1";
inline constexpr std::string_view kDeleteMessages = "DELETE FROM message WHERE session_id = ?1";
inline constexpr std::string_view kDeleteSession = "DELETE FROM session WHERE id = ?1";
inline constexpr std::string_view kDeleteEvents = "DELETE FROM event WHERE aggregate_id = ?1";
inline constexpr std::string_view kDeleteEventSequence = "DELETE FROM event_sequence WHERE aggregate_id = ?1";
inline constexpr std::string_view kRenameSession =
    "UPDATE session SET title = ?1, time_updated = ?2 WHERE id = ?3";
}  // namespace sql

// The version the session rows and files we write name.
inline constexpr std::string_view kSessionVersion = "1.3.17";

// The column's text when it is stored as TEXT and is UTF-8; text that is not UTF-8 cannot
// go into a JSON string and counts as a value of another kind.
std::optional<std::string> utf8_column(const platform::sqlite::Statement& row, int column);
// The same text without a copy, valid until the row is left.
std::optional<std::string_view> utf8_column_view(const platform::sqlite::Statement& row, int column);

// The row of the prepared 19-column session select for `id` as a session object; an
// error when there is no row or a required column is NULL or of another kind. Optional
// columns of another kind are left out.
Result<json::Value> query_session_row(platform::sqlite::Statement& select, std::string_view id);

// The object without the named keys, as compact JSON: the form of the `data` column.
std::string data_text(const json::Value& object, std::initializer_list<std::string_view> drop);
// The whole object pretty-printed, two spaces per level, no line break at the end: the
// form of the storage files.
std::string file_text(const json::Value& object);

// A time bound as text, as every parameter is: decimal digits, "-" when negative.
std::string time_text(std::int64_t millis);

}  // namespace trovane::opencode
