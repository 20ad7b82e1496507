// The statements on Codex's thread table. The listing opens its own connection for its
// one read; a change holds one connection in a transaction from its first step to its
// last. Connections are opened only when the database file exists.
#include "providers/codex/thread_table.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <system_error>

#include "platform/sqlite.hpp"
#include "platform/text.hpp"
#include "providers/codex/settings_files.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;
namespace sql = platform::sqlite;

namespace {

// A status that cannot be read counts as no database, the same as a missing file.
bool db_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The fixed sandbox policy of an imported thread, in this key order.
constexpr std::string_view kSandboxPolicy =
    R"({"type":"workspace-write","writable_roots":[],"network_access":false,"exclude_tmpdir_env_var":false,"exclude_slash_tmp":false})";

// record() binds its values by number, so this order is fixed to its bind calls: the first name
// here takes ?1 and the last ?21. A column added or moved here needs the same change there and in
// the parameter count.
constexpr std::string_view kColumns =
    "id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, sandbox_policy, "
    "approval_mode, tokens_used, has_user_event, archived, cli_version, first_user_message, "
    "memory_mode, git_branch, model, reasoning_effort, created_at_ms, updated_at_ms";

}  // namespace

// The listing reports no errors: a database that is missing, cannot be opened or lacks `id` or
// `cwd` gives no rows, and a read that fails midway gives the rows read so far.
std::vector<ThreadListRow> read_thread_rows(const fs::path& db) {
  std::vector<ThreadListRow> rows;
  if (!db_exists(db)) return rows;
  auto connection = sql::Connection::open(db, sql::OpenMode::ReadWrite);
  if (!connection) return rows;
  auto columns = connection->table_columns("threads");
  if (!columns || !contains(*columns, "id") || !contains(*columns, "cwd")) return rows;
  // Only the columns this table has; the names come from our own list, never from input.
  std::string select = "SELECT id, cwd";
  // `id` and `cwd` hold result columns 0 and 1, so the first optional one gets 2. A missing column
  // gets -1 and uses up no number: with only `title` and `updated_at_ms` present, those are 2 and
  // 3.
  int next = 2;
  const auto optional_column = [&](std::string_view name) {
    if (!contains(*columns, name)) return -1;
    select += ", ";
    select += name;
    return next++;
  };
  // Each call extends the SELECT list, so all of them must come before the FROM clause is added
  // and the statement prepared.
  const int title = optional_column("title");
  const int name = optional_column("name");
  const int updated_at = optional_column("updated_at");
  const int updated_at_ms = optional_column("updated_at_ms");
  const int rollout_path = optional_column("rollout_path");
  select += " FROM threads ORDER BY rowid";
  auto stmt = connection->prepare(select);
  if (!stmt) return rows;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    auto id = stmt->text_if_text(0);
    // A row whose id is not text is left out, and the listing goes on with the next.
    if (!id) continue;
    ThreadListRow row;
    row.id = std::move(*id);
    row.cwd = stmt->text_if_text(1);
    // A non-empty `name` wins over `title`; an empty or non-text one falls back to it.
    if (name >= 0) {
      if (auto text = stmt->text_if_text(name); text && !text->empty()) row.title = std::move(text);
    }
    if (!row.title && title >= 0) row.title = stmt->text_if_text(title);
    if (updated_at_ms >= 0) row.last_active_ms = stmt->int_if_int(updated_at_ms);
    // Seconds serve only when the table or the row has no integer milliseconds: 1700000000 becomes
    // 1700000000000. A product too large for 64 bits leaves the time unset.
    if (!row.last_active_ms && updated_at >= 0) {
      std::int64_t millis = 0;
      if (auto seconds = stmt->int_if_int(updated_at);
          seconds && !__builtin_mul_overflow(*seconds, std::int64_t{1000}, &millis)) {
        row.last_active_ms = millis;
      }
    }
    if (rollout_path >= 0) row.rollout_path = stmt->text_if_text(rollout_path);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A git that cannot run or exits with an error, as it does outside a repository, gives "main". On
// a detached HEAD git succeeds and prints "HEAD", which is then the branch recorded.
std::string thread_git_branch(const std::string& dir_text, const GitRunner& git) {
  auto out = git({"-C", dir_text, "rev-parse", "--abbrev-ref", "HEAD"});
  if (!out || !out->success()) return "main";
  return std::string(text::trim(text::lossy_utf8(out->out)));
}

// There are three outcomes: an error, a success holding nothing when there is no database, and a
// success holding the open transaction. Callers must test both layers.
Result<std::optional<ThreadTransaction>> ThreadTransaction::begin(const fs::path& db,
                                                                  const std::string& open_context,
                                                                  const std::string& begin_context) {
  const auto failed = [](Error cause, const std::string& context) {
    return fail(context.empty() ? std::move(cause) : std::move(cause).context(context));
  };
  if (!db_exists(db)) return std::optional<ThreadTransaction>();
  auto connection = sql::Connection::open(db, sql::OpenMode::ReadWrite);
  if (!connection) return failed(std::move(connection.error()), open_context);
  // IMMEDIATE takes the write lock now: a locked database fails here, before any file
  // of the change is touched, and no later statement can find it taken.
  if (auto begun = connection->exec("BEGIN IMMEDIATE"); !begun)
    return failed(std::move(begun.error()), begin_context);
  return std::optional<ThreadTransaction>(ThreadTransaction(std::move(*connection)));
}

// `open_` is cleared only by a COMMIT that succeeded, so a failed commit still ends in a rollback
// here. A destructor has no way to report an error, so the rollback's result is dropped.
ThreadTransaction::~ThreadTransaction() {
  if (open_) (void)connection_.exec("ROLLBACK");
}

Result<void> ThreadTransaction::commit() {
  if (auto committed = connection_.exec("COMMIT"); !committed) return committed;
  open_ = false;
  return {};
}

Result<bool> ThreadTransaction::remove(const std::string& id) {
  auto stmt = connection_.prepare("DELETE FROM threads WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return fail(std::move(b.error()));
  if (auto ran = stmt->run(); !ran) return fail(std::move(ran.error()));
  // The count belongs to the statement just run, so it must be read before another one changes
  // rows. False means that no row had this id, which is no error.
  return connection_.changes() > 0;
}

// `name` is looked for in the table at each call because not every schema has it. Both columns use
// ?1, so the title is bound once and the id is ?2 in either statement.
Result<bool> ThreadTransaction::retitle(const std::string& id, const std::string& title) {
  auto columns = connection_.table_columns("threads");
  if (!columns) return fail(std::move(columns.error()));
  // Title and name must agree: the agent shows `name` when it is set.
  std::string_view text = contains(*columns, "name") ? "UPDATE threads SET title = ?1, name = ?1 WHERE id = ?2"
                                                     : "UPDATE threads SET title = ?1 WHERE id = ?2";
  auto stmt = connection_.prepare(text);
  // `ok` starts as a success and holds the first failure; each later step is skipped once it is
  // set.
  Result<void> ok;
  if (!stmt) ok = fail(std::move(stmt.error()));
  if (ok) ok = stmt->bind(1, std::string_view(title));
  if (ok) ok = stmt->bind(2, std::string_view(id));
  if (ok) ok = stmt->run();
  if (!ok) return fail(std::move(ok.error()));
  return connection_.changes() > 0;
}

// Inserts the thread, or only moves its times on when the id is already there. Version, provider,
// model and effort come from Codex's files as they are at this moment. The row becomes lasting
// only with commit().
Result<void> ThreadTransaction::record(const NewThread& thread) {
  const std::string cli_version = read_cli_version();
  const std::string model_provider = read_model_provider();
  const ModelSettings model = read_model_settings();
  const std::int64_t millis = thread.time.unix_millis();
  const std::int64_t seconds = thread.time.seconds;

  const auto insert_failed = [](Error cause) {
    return fail(std::move(cause).context("Failed to insert thread into Codex SQLite"));
  };
  auto columns = connection_.table_columns("threads");
  if (!columns) return insert_failed(std::move(columns.error()));
  const bool has_preview = contains(*columns, "preview");

  std::string statement =
      fmt::format("INSERT INTO threads ({}{}) VALUES (", kColumns, has_preview ? ", preview" : "");
  // The 21 columns of `kColumns`, and `preview` as number 22 when the table has it. The loop
  // writes "?1, ?2, ..." up to this count.
  const int count = has_preview ? 22 : 21;
  for (int i = 1; i <= count; ++i) statement += fmt::format("{}?{}", i > 1 ? ", " : "", i);
  // `excluded` is the row that would have been inserted. For a known id only the two update times
  // are taken from it; title, folder, rollout path and creation time stay as they were.
  statement +=
      ") ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, "
      "updated_at_ms = excluded.updated_at_ms";
  auto stmt = connection_.prepare(statement);
  if (!stmt) return insert_failed(std::move(stmt.error()));

  // With a `preview` column the first message goes into both that column and `first_user_message`.
  // Without one, `first_user_message` gets the title instead.
  const std::string& first_message = has_preview ? thread.first_user_message : thread.title;
  Result<void> bound;
  // Keeps the first failure and skips the binds after it, so one check after the last bind covers
  // them all.
  const auto bind = [&](int index, const auto& value) {
    if (bound) bound = stmt->bind(index, value);
  };
  bind(1, std::string_view(thread.id));
  bind(2, std::string_view(thread.rollout_path));
  // Creation and update time are the same for a new row, here in seconds and at 20 and 21 in
  // milliseconds.
  bind(3, seconds);
  bind(4, seconds);
  bind(5, "cli");
  bind(6, std::string_view(model_provider));
  bind(7, std::string_view(thread.cwd));
  bind(8, std::string_view(thread.title));
  bind(9, kSandboxPolicy);
  bind(10, "on-request");
  // Numbers 11 to 13 are `tokens_used`, `has_user_event` and `archived`, all zero for a new row.
  bind(11, std::int64_t{0});
  bind(12, std::int64_t{0});
  bind(13, std::int64_t{0});
  bind(14, std::string_view(cli_version));
  bind(15, std::string_view(first_message));
  bind(16, "enabled");
  bind(17, std::string_view(thread.git_branch));
  bind(18, std::string_view(model.model));
  bind(19, std::string_view(model.effort));
  bind(20, millis);
  bind(21, millis);
  // Bound only when the statement has a ?22, as SQLite refuses a parameter number out of range.
  if (has_preview) bind(22, std::string_view(thread.first_user_message));
  if (!bound) return insert_failed(std::move(bound.error()));
  if (auto ran = stmt->run(); !ran) return insert_failed(std::move(ran.error()));
  return {};
}

}  // namespace trovane::codex
