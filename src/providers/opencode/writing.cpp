// The import: the project row the agent will look for, the session, message and part
// rows, all in one transaction, then read back to check them. No storage files are written:
// the agent reads its sessions only from the database.
#include "providers/opencode/writing.hpp"

#include <chrono>

#include <fmt/format.h>

#include "platform/sqlite.hpp"
#include "platform/sqlite_transaction.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/opencode/ids.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/reading.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

constexpr const char* kWriteFailed = "Failed to write to OpenCode SQLite database";

std::int64_t system_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Every parameter goes in as text (times as their digits); absent values as NULL.
template <class V>
Result<void> bind_one(sqlite::Statement& stmt, int index, const V& value) {
  if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    return stmt.bind(index, value);
  } else {
    return stmt.bind(index, std::string_view(value));
  }
}

template <class... Values>
Result<void> bind_all(sqlite::Statement& stmt, const Values&... values) {
  stmt.reset();
  int index = 0;
  Result<void> bound;
  ((bound ? (bound = bind_one(stmt, ++index, values), 0) : 0), ...);
  return bound;
}

// The agent's name for a project: its folder's last component, or "project" when there
// is none or it is not UTF-8 (a name with replaced bytes would name no folder).
std::string project_name(const std::string& worktree) {
  const std::string last = fs::path(worktree).filename().native();
  if (last.empty() || last == "." || !text::is_valid_utf8(last)) return "project";
  return last;
}

// The row for the agent's project of this folder, added when the agent has none yet. It
// goes in with the session's rows, so a failed import leaves no row behind, and a row
// another writer added first is taken as it is.
Result<void> insert_project(sqlite::Connection& db, const AgentProject& project, std::int64_t now) {
  Result<sqlite::Statement> insert = db.prepare(sql::kInsertProject);
  if (!insert) return fail(insert.error());
  // The agent reads vcs as "git" or nothing and sandboxes as a JSON array.
  const std::optional<std::string> vcs = project.git ? std::optional<std::string>("git") : std::nullopt;
  if (auto b = bind_all(*insert, project.id, text::lossy_utf8(project.worktree), vcs,
                        project_name(project.worktree), time_text(now), time_text(now), std::string("[]"));
      !b)
    return fail(b.error());
  return insert->run();
}

Result<void> write_rows(const std::string& session_id, const AgentProject& project, std::int64_t project_time,
                        const std::string& slug, const std::string& directory, const std::string& title,
                        std::int64_t start, const ImportPlan& plan) {
  if (!database_exists()) {
    return fail("OpenCode database does not exist: " + platform::path_text(database_path()) +
                ". Please launch OpenCode once to initialize storage before importing.");
  }
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  sqlite::Transaction transaction(*db);
  if (auto r = transaction.begin(); !r) return r;
  if (auto r = insert_project(*db, project, project_time); !r) return r;

  Result<sqlite::Statement> session = db->prepare(sql::kInsertSession);
  if (!session) return fail(session.error());
  if (auto b = bind_all(*session, session_id, project.id, slug, directory, title, kSessionVersion,
                        time_text(start), time_text(start));
      !b)
    return b;
  if (auto r = session->run(); !r) return r;

  // One prepared statement per table, reset and bound again for each row; each row's
  // data text is written into one buffer just before its insert.
  std::string data;
  Result<sqlite::Statement> message = db->prepare(sql::kInsertMessage);
  if (!message) return fail(message.error());
  for (const PlannedMessage& m : plan.messages) {
    data.clear();
    append_message_data(data, plan, m, directory);
    const std::string time = time_text(m.time);
    if (auto b = bind_all(*message, m.id, session_id, time, time, data); !b) return b;
    if (auto r = message->run(); !r) return r;
  }
  Result<sqlite::Statement> part = db->prepare(sql::kInsertPart);
  if (!part) return fail(part.error());
  for (const PlannedPart& p : plan.parts) {
    data.clear();
    append_part_data(data, plan, p);
    const std::string time = time_text(plan.part_time(p));
    if (auto b = bind_all(*part, p.id, plan.messages[p.message].id, session_id, time, time, data); !b) return b;
    if (auto r = part->run(); !r) return r;
  }
  return transaction.commit();
}

}  // namespace

ImportHooks system_import_hooks() {
  return {system_millis, [](std::string_view prefix) { return new_opencode_id(prefix); },
          [] { return new_slug(); }, [](const std::string& dir) { return agent_project(dir); }};
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir,
                                   const ImportHooks& hooks) {
  const std::int64_t start = hooks.now_millis();
  // Without the agent's database there is nowhere to write; nothing is asked of git.
  if (!database_exists()) {
    return fail(Error("OpenCode database does not exist: " + platform::path_text(database_path()) +
                      ". Please launch OpenCode once to initialize storage before importing.")
                    .context(kWriteFailed));
  }
  const std::string session_id = hooks.new_id("ses");
  const std::string directory = platform::path_text(target_dir);

  const AgentProject project = hooks.project_for(directory);
  const std::int64_t project_time = hooks.now_millis();

  const std::string slug = hooks.new_slug();
  const std::string title = session.session.title.value_or("Imported session");
  const ImportPlan plan = plan_rows(session.messages, hooks.new_id);

  if (auto r = write_rows(session_id, project, project_time, slug, directory, title, start, plan); !r) {
    return fail(r.error().context(kWriteFailed));
  }
  // Read back as the reading does, and every row written must be there.
  Result<RowCounts> check = count_session_rows(session_id);
  if (check && (check->messages != plan.messages.size() || check->parts != plan.parts.size())) {
    check = fail(fmt::format("Read back {} of {} message rows and {} of {} part rows", check->messages,
                             plan.messages.size(), check->parts, plan.parts.size()));
  }
  if (!check) return fail(check.error().context("Failed to verify OpenCode SQLite write result"));
  return session_id;
}

Result<std::string> import_session(const TrovaneSession& session, const fs::path& target_dir) {
  return import_session(session, target_dir, system_import_hooks());
}

}  // namespace trovane::opencode
