// Codex's thread table ("threads" in "state_5.sqlite"): the rows the listing reads, the
// row an import records, the row removal deletes and the titles renaming sets. Only
// bound parameters; the database is never created and its schema never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/datetime.hpp"
#include "platform/error.hpp"
#include "platform/system.hpp"

namespace trovane::codex {

// What the listing takes from one row; each value only when stored with its type.
struct ThreadListRow {
  std::string id;
  std::optional<std::string> cwd;
  std::optional<std::string> title;  // `name` when a non-empty text, else `title`
  std::optional<std::int64_t> last_active_ms;
  std::optional<std::string> rollout_path;
};

// The rows with a text id in table order (rowid). Empty when the database is missing,
// cannot be opened or has no such table; a failure while stepping keeps the rows read.
std::vector<ThreadListRow> read_thread_rows(const std::filesystem::path& db);

// Runs git with the given arguments: the output, or an error when it cannot start.
using GitRunner = std::function<Result<platform::ProcessOutput>(const std::vector<std::string>&)>;

// What the import knows of the new session.
struct NewThread {
  std::string id;
  std::string rollout_path;
  std::string cwd;                 // the target directory as text
  std::string title;               // the thread name
  std::string first_user_message;  // the first prompt, else the thread name
  DateTime time;                   // the import moment
};

// Records an imported session; nothing (and success) when the database file is not
// there. "Failed to open Codex SQLite: {}" and "Failed to insert thread into Codex
// SQLite", each with SQLite's error as cause. When the table has a `preview` column,
// `preview` and `first_user_message` hold the first prompt so the agent's picker shows
// the session; otherwise `first_user_message` is the title.
Result<void> upsert_thread_row(const std::filesystem::path& db, const NewThread& thread,
                               const GitRunner& git);

// Deletes the session's row; success when there is none. SQLite's errors unchanged.
Result<void> delete_thread_row(const std::filesystem::path& db, const std::string& id);

// Sets `title` (and `name`, when the table has it) in one transaction.
Result<void> retitle_thread_row(const std::filesystem::path& db, const std::string& id,
                                const std::string& title);

// True when the table holds a row with this id; false also when it cannot be read.
bool has_thread_row(const std::filesystem::path& db, const std::string& id);

// The branch the thread row records: `git -C dir rev-parse --abbrev-ref HEAD`, its
// output trimmed (even when empty); "main" when git cannot start or fails.
std::string thread_git_branch(const std::string& dir_text, const GitRunner& git);

}  // namespace trovane::codex
