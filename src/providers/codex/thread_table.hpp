// Codex's thread table ("threads" in "state_5.sqlite"): the rows the listing reads, and
// the changes (an import's row, removal, new titles) made inside one transaction. Only
// bound parameters; the database is never created and its schema never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime.hpp"
#include "platform/error.hpp"
#include "platform/sqlite.hpp"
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
  std::string git_branch;          // thread_git_branch of the target directory
  DateTime time;                   // the import moment
};

// The thread table inside one write transaction. A change begins it before it touches
// any file and commits it last, so that a failure at any step leaves the table as it
// was; until commit() every statement can be taken back. Without commit() it is rolled
// back when it goes.
class ThreadTransaction {
 public:
  // Nothing when the database file is not there. Otherwise the connection with
  // "BEGIN IMMEDIATE" done, which waits for other writers up to the busy time-out.
  // SQLite's errors, with `open_context` around a failure to open the file and
  // `begin_context` around a failure of BEGIN (each only when not empty).
  static Result<std::optional<ThreadTransaction>> begin(const std::filesystem::path& db,
                                                        const std::string& open_context,
                                                        const std::string& begin_context);
  ThreadTransaction(ThreadTransaction&& other) noexcept
      : connection_(std::move(other.connection_)), open_(std::exchange(other.open_, false)) {}
  ThreadTransaction& operator=(ThreadTransaction&&) = delete;
  ~ThreadTransaction();

  // Deletes the session's row: true when there was one. SQLite's errors unchanged.
  Result<bool> remove(const std::string& id);
  // Sets `title` (and `name`, when the table has it): true when the row is there.
  Result<bool> retitle(const std::string& id, const std::string& title);
  // Records an imported session; "Failed to insert thread into Codex SQLite" with
  // SQLite's error as cause. When the table has a `preview` column, `preview` and
  // `first_user_message` hold the first prompt so the agent's picker shows the session;
  // otherwise `first_user_message` is the title.
  Result<void> record(const NewThread& thread);
  Result<void> commit();

 private:
  explicit ThreadTransaction(platform::sqlite::Connection connection) : connection_(std::move(connection)) {}
  platform::sqlite::Connection connection_;
  bool open_ = true;  // neither committed nor rolled back
};

// The branch the thread row records: `git -C dir rev-parse --abbrev-ref HEAD`, its
// output trimmed (even when empty); "main" when git cannot start or fails.
std::string thread_git_branch(const std::string& dir_text, const GitRunner& git);

}  // namespace trovane::codex
