// Removal: the session's rows (with the agent's event log for it) in one transaction,
// then its session file, its message folder and the part folders of its messages.
#include "platform/sqlite.hpp"
#include "platform/sqlite_transaction.hpp"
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

Error not_found(const std::string& id) {
  return Error("OpenCode session not found: " + id);
}

// The session's rows and the agent's event log for it, all in one transaction: removed
// together or not at all. No session row means there is nothing to remove.
Result<void> delete_rows(const std::string& id) {
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  sqlite::Transaction transaction(*db);
  if (auto r = transaction.begin(); !r) return r;
  for (std::string_view sql : {sql::kDeleteParts, sql::kDeleteMessages, sql::kDeleteSession}) {
    if (auto r = run_delete(*db, sql, id); !r) return r;
  }
  if (db->changes() == 0) return fail(not_found(id));
  // The agent's own delete also clears the session's event log.
  for (auto [table, sql] :
       {std::pair{"event", sql::kDeleteEvents}, std::pair{"event_sequence", sql::kDeleteEventSequence}}) {
    Result<bool> present = db->has_table(table);
    if (!present) return fail(present.error());
    if (!*present) continue;
    if (auto r = run_delete(*db, sql, id); !r) return r;
  }
  return transaction.commit();
}

// Only a file: an empty folder of the same name stays. Its project folder goes with it
// when it is left empty.
Result<void> remove_session_file(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(file, ec))) return {};
  if (!fs::remove(file, ec) && ec) return fail(Error::from_os(ec));
  fs::remove(file.parent_path(), ec);  // only when now empty
  return {};
}

bool names_session(const fs::path& file, const std::string& id) {
  if (!has_json_extension(file)) return false;
  Result<json::Value> part = read_json_file(file);
  if (!part) return false;
  const std::string* session = string_member(*part, "sessionID");
  return session && *session == id;
}

// The part folders of the session's messages, found by the "sessionID" their files name.
// Once the session is gone these are leftovers that nothing lists: what cannot be read
// or removed is passed over.
void remove_part_folders(const std::string& id) {
  const fs::path root = part_files_dir();
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return;
  fs::directory_iterator folders(root, ec);
  for (const fs::directory_iterator end; !ec && folders != end; folders.increment(ec)) {
    const fs::path folder = folders->path();
    std::error_code folder_ec;
    if (!fs::is_directory(fs::symlink_status(folder, folder_ec)) || folder_ec) continue;
    fs::directory_iterator files(folder, folder_ec);
    for (; !folder_ec && files != end; files.increment(folder_ec)) {
      if (names_session(files->path(), id)) {
        fs::remove_all(folder, folder_ec);
        break;
      }
    }
  }
}

}  // namespace

// The session is whole until one step removes it: the rows (with a database, the agent
// lists only those) or else its session file. A failure there changes nothing; the
// storage files left after it are removed as far as they can be.
Result<void> remove_session(const std::string& session_id) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  const std::optional<fs::path> file = find_session_file(session_id);
  if (database_exists()) {
    if (auto r = delete_rows(session_id); !r) return r;
    if (file) (void)remove_session_file(*file);
  } else {
    if (!file) return fail(not_found(session_id));
    if (auto r = remove_session_file(*file); !r) return r;
  }
  const fs::path message_dir = message_files_dir() / session_id;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(message_dir, ec))) fs::remove_all(message_dir, ec);
  remove_part_folders(session_id);
  return {};
}

}  // namespace trovane::opencode
