// Renaming: the title and last-update time in the session row and in the session file,
// which is rewritten whole through a temporary file.
#include <chrono>

#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/read_text_file.hpp"
#include "platform/sqlite.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

Result<void> update_row(const std::string& id, const std::string& title, std::int64_t now) {
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  Result<sqlite::Statement> update = db->prepare(sql::kRenameSession);
  if (!update) return fail(update.error());
  if (auto b = update->bind(1, std::string_view(title)); !b) return b;
  if (auto b = update->bind(2, std::string_view(time_text(now))); !b) return b;
  if (auto b = update->bind(3, std::string_view(id)); !b) return b;
  return update->run();
}

}  // namespace

Result<void> rename_session(const std::string& session_id, const std::string& title) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  using namespace std::chrono;
  const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (database_exists()) {
    if (auto r = update_row(session_id, title, now); !r) return r;
  }
  const auto file = find_session_file(session_id);
  if (!file) return {};
  // A file that is not a readable session object is not ours to rewrite.
  Result<json::Value> session = read_json_file(*file);
  if (!session || !session->is_object()) return {};
  (*session)["title"] = title;
  if (auto time = session->find("time"); time != session->end() && time->is_object()) {
    (*time)["updated"] = now;
  }
  return platform::write_file_atomic(*file, file_text(*session));
}

}  // namespace trovane::opencode
