// Removal: the session's rows (with the agent's event log for it), its session file,
// its message folder and the part folders of its messages.
#include "platform/sqlite.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

Result<void> run_delete(sqlite::Connection& db, std::string_view sql, const std::string& id) {
  Result<sqlite::Statement> stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return b;
  return stmt->run();
}

// Each statement stands on its own: a retry after a failure completes the removal.
Result<void> delete_rows(const std::string& id) {
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  for (std::string_view sql : {sql::kDeleteParts, sql::kDeleteMessages, sql::kDeleteSession}) {
    if (auto r = run_delete(*db, sql, id); !r) return r;
  }
  // The agent's own delete also clears the session's event log.
  for (auto [table, sql] : {std::pair{"event", sql::kDeleteEvents},
                            std::pair{"event_sequence", sql::kDeleteEventSequence}}) {
    Result<bool> present = db->has_table(table);
    if (!present) return fail(present.error());
    if (!*present) continue;
    if (auto r = run_delete(*db, sql, id); !r) return r;
  }
  return {};
}

void remove_session_file(const std::string& id) {
  const auto file = find_session_file(id);
  if (!file) return;
  std::error_code ec;
  // Only a file: an empty folder of the same name stays.
  if (fs::is_directory(fs::symlink_status(*file, ec))) return;
  if (!fs::remove(*file, ec)) return;
  fs::remove(file->parent_path(), ec);  // only when now empty
}

bool names_session(const fs::path& file, const std::string& id) {
  if (!has_json_extension(file)) return false;
  Result<json::Value> part = read_json_file(file);
  if (!part) return false;
  const std::string* session = string_member(*part, "sessionID");
  return session && *session == id;
}

Result<void> remove_part_folders(const std::string& id) {
  const fs::path root = part_files_dir();
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return {};
  fs::directory_iterator folders(root, ec);
  if (ec) return fail(Error::from_os(ec));
  for (const fs::directory_iterator end; folders != end; folders.increment(ec)) {
    if (ec) return fail(Error::from_os(ec));
    const fs::path folder = folders->path();
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) continue;
    fs::directory_iterator files(folder, ec);
    if (ec) return fail(Error::from_os(ec));
    for (; files != end; files.increment(ec)) {
      if (ec) return fail(Error::from_os(ec));
      if (names_session(files->path(), id)) {
        fs::remove_all(folder, ec);
        break;
      }
    }
  }
  return {};
}

}  // namespace

Result<void> remove_session(const std::string& session_id) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  if (database_exists()) {
    if (auto r = delete_rows(session_id); !r) return r;
  }
  remove_session_file(session_id);
  const fs::path message_dir = message_files_dir() / session_id;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(message_dir, ec))) fs::remove_all(message_dir, ec);
  return remove_part_folders(session_id);
}

}  // namespace trovane::opencode
