// Renaming: the title and last-update time in the session row and in the session file,
// which is rewritten whole through a temporary file while the row's change is open.
#include <chrono>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/read_text_file.hpp"
#include "platform/sqlite.hpp"
#include "platform/sqlite_transaction.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

Error not_found(const std::string& id) {
  return Error("OpenCode session not found: " + id);
}

// The session file with the new title and time, or nothing when there is no file or it
// is not a session object we can rewrite. Without a database the file is the session,
// so a file that cannot be read is an error there.
struct FileChange {
  fs::path path;
  std::string before;
  std::string after;
};
Result<std::optional<FileChange>> file_change(const std::string& id, const std::string& title, std::int64_t now,
                                              bool file_is_the_session) {
  const auto file = find_session_file(id);
  if (!file) {
    if (file_is_the_session) return fail(not_found(id));
    return std::nullopt;
  }
  // A file that is not a readable session object is not ours to rewrite.
  Result<std::string> text = platform::read_text_file(*file);
  if (!text) return file_is_the_session ? Result<std::optional<FileChange>>(fail(text.error())) : std::nullopt;
  json::Expected<json::Value> session = json::parse(*text);
  if (!session || !session->is_object()) {
    if (!file_is_the_session) return std::nullopt;
    return fail(session ? not_found(id) : session.error().to_error());
  }
  (*session)["title"] = title;
  if (auto time = session->find("time"); time != session->end() && time->is_object()) {
    (*time)["updated"] = now;
  }
  return FileChange{*file, std::move(*text), file_text(*session)};
}

// The row's new title and time, in an open transaction; no row means no session.
Result<void> update_row(sqlite::Connection& db, const std::string& id, const std::string& title,
                        std::int64_t now) {
  Result<sqlite::Statement> update = db.prepare(sql::kRenameSession);
  if (!update) return fail(update.error());
  if (auto b = update->bind(1, std::string_view(title)); !b) return b;
  if (auto b = update->bind(2, std::string_view(time_text(now))); !b) return b;
  if (auto b = update->bind(3, std::string_view(id)); !b) return b;
  if (auto r = update->run(); !r) return r;
  if (db.changes() == 0) return fail(not_found(id));
  return {};
}

}  // namespace

// The row and the file change together: the file is replaced inside the row's open
// transaction, and put back when the commit fails, so a failure leaves both as they were.
Result<void> rename_session(const std::string& session_id, const std::string& title) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  using namespace std::chrono;
  const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (!database_exists()) {
    Result<std::optional<FileChange>> change = file_change(session_id, title, now, true);
    if (!change) return fail(change.error());
    return platform::write_file_atomic((*change)->path, (*change)->after);
  }
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  sqlite::Transaction transaction(*db);
  if (auto r = transaction.begin(); !r) return r;
  if (auto r = update_row(*db, session_id, title, now); !r) return r;
  Result<std::optional<FileChange>> change = file_change(session_id, title, now, false);
  if (!change) return fail(change.error());
  if (*change) {
    if (auto r = platform::write_file_atomic((*change)->path, (*change)->after); !r) return r;
  }
  if (auto r = transaction.commit(); !r) {
    if (*change) (void)platform::write_file_atomic((*change)->path, (*change)->before);
    return r;
  }
  return {};
}

}  // namespace trovane::opencode
