// The session listing: the database's session rows when the database exists, else the
// session files of the storage folder. A database that cannot be read fails the listing;
// any other failure only leaves rows out.
#include "platform/sqlite.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

// A database that cannot be read (locked past the busy time-out, not a database, not
// readable by this user) is an error: listing nothing would report its sessions as not
// found. One without the session table or its columns holds no sessions we can list.
Result<std::vector<SessionSummary>> database_rows() {
  std::vector<SessionSummary> rows;
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  Result<bool> has_sessions = db->has_table("session");
  if (!has_sessions) return fail(has_sessions.error());
  if (!*has_sessions) return rows;
  Result<sqlite::Statement> select = db->prepare(sql::kListSessions);
  if (!select) return rows;
  for (;;) {
    Result<bool> row = select->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = utf8_column(*select, 0);
    auto project_id = utf8_column(*select, 1);
    auto directory = utf8_column(*select, 2);
    auto title = utf8_column(*select, 3);
    auto created = select->int_if_int(4);
    auto updated = select->int_if_int(5);
    if (!id || !project_id || !directory || !title || !created || !updated) continue;
    SessionSummary summary;
    summary.last_active_at = updated;
    summary.id = *id;
    summary.title = std::move(title);
    summary.project_dir = std::move(directory);
    summary.source_path = std::move(id);
    rows.push_back(std::move(summary));
  }
  return rows;
}

std::vector<SessionSummary> file_rows() {
  std::vector<SessionSummary> rows;
  for (const fs::path& entry : walk_session_files()) {
    if (!has_json_extension(entry)) continue;
    Result<json::Value> session = read_json_file(entry);
    if (!session) continue;
    const std::string* id = string_member(*session, "id");
    if (!id) continue;
    SessionSummary summary;
    if (const json::Value* time = member(*session, "time")) {
      if (const json::Value* updated = member(*time, "updated")) summary.last_active_at = json_int64(*updated);
    }
    summary.id = *id;
    if (const std::string* title = string_member(*session, "title")) summary.title = *title;
    if (const std::string* dir = string_member(*session, "directory")) summary.project_dir = *dir;
    summary.source_path = *id;
    rows.push_back(std::move(summary));
  }
  return rows;
}

}  // namespace

Result<std::vector<SessionSummary>> list_sessions() {
  // The agent keeps its sessions only in the database, and its own delete leaves the
  // storage files behind: once a database exists, those files would list ghosts.
  if (database_exists()) return database_rows();
  return file_rows();
}

}  // namespace trovane::opencode
