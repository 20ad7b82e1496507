// The SQLite wrapper over the C library: RAII for connections and statements, errors
// as values with SQLite's own message.
#include "platform/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace trovane::platform::sqlite {

namespace {

// How long SQLite keeps retrying a lock held by another connection before the call fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// sqlite3_open_v2 can leave a null handle when memory runs out; then only the result code can
// supply a text.
Error db_error(sqlite3* db, int code) {
  if (db != nullptr) return Error(sqlite3_errmsg(db));
  return Error(sqlite3_errstr(code));
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

// The statement held so far is finalized before the other's is taken over; the self-check keeps a
// move onto itself from finalizing the one it should keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// SQLite keeps one message per connection, so this must be read before another call on the same
// connection replaces it.
Error Statement::last_error() const {
  return Error(sqlite3_errmsg(db_));
}

// SQLite refuses to bind while a statement is partway through its rows, so one that has been
// stepped needs reset() before new values.
Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(last_error());
  return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go at once.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail(last_error());
  return {};
}

Result<void> Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(last_error());
  return {};
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind(index, nullptr);
  // A std::string converts equally well to a view and to an optional, so the view is spelled out
  // to choose the overload.
  return bind(index, std::string_view(*text));
}

// Everything but a row or the end is a failure, including a lock that outlasted the busy time-out.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(last_error());
}

Result<void> Statement::run() {
  for (;;) {
    // Rows that do turn up are stepped over and dropped.
    Result<bool> row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The result is ignored because sqlite3_reset only repeats the error of the last step, which
  // step() has already returned.
  sqlite3_reset(stmt_);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

// Ask for the type before reading the value in another form: after SQLite converts a column, its
// reported type is undefined.
ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

// SQLite converts other types: the text "12ab" reads as 12 and NULL as 0. int_if_int() tells these
// apart from stored integers.
std::int64_t Statement::column_int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::column_text(int column) const {
  return std::string(column_text_view(column));
}

std::string_view Statement::column_text_view(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  // Asked after the text, because fetching the text may convert the value and the size must be
  // that of the result: the integer 42 becomes "42", size 2. An explicit size also keeps embedded
  // NUL bytes.
  const int size = sqlite3_column_bytes(stmt_, column);
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::optional<std::string> Statement::text_if_text(int column) const {
  if (column_type(column) != ColumnType::Text) return std::nullopt;
  return column_text(column);
}

// These two look the column up once for its type and its value: a reading that takes
// every column of a quarter of a million rows spent a twentieth of its time in the
// look-ups of one call per question. The statement is only ever used by one thread.
std::optional<std::int64_t> Statement::int_if_int(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  // No conversion takes place: a REAL 3.0 or the text "3" gives nullopt.
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(value);
}

std::optional<std::string_view> Statement::text_view_if_text(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* text = sqlite3_value_text(value);
  if (text == nullptr) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // Never SQLITE_OPEN_CREATE: the agents own their databases, and a missing file must
  // stay missing rather than become an empty database.
  const int flags =
      (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so the
    // error is built first, and it still has to be closed.
    Error error = db_error(db, rc);
    sqlite3_close(db);
    return fail(std::move(error));
  }
  Connection connection(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // SQLite keeps this setting per connection, so it is made at each open.
  if (Result<void> on = connection.exec("PRAGMA foreign_keys = ON"); !on) return fail(on.error());
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Unlike sqlite3_close, the v2 form accepts statements that are still alive and puts off the
    // real close until the last is finalized, so a Statement may outlive its Connection.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` needs no terminating NUL. Only the first statement in the text
  // is compiled; exec() is the one that runs several.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(db_error(db_, rc));
  return Statement(db_, stmt);
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec takes no length, so the view is copied to get a terminating NUL.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error error(message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

Result<bool> Connection::has_table(std::string_view table) {
  Result<Statement> stmt = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return fail(stmt.error());
  if (Result<void> b = stmt->bind(1, table); !b) return fail(b.error());
  // The row itself is the answer: true when one matched, false when the query ended at once. The
  // comparison is case-sensitive, so "Users" does not find "users".
  return stmt->step();
}

Result<std::vector<std::string>> Connection::table_columns(std::string_view table) {
  // The table name is bound, never spliced into the SQL text.
  Result<Statement> stmt = prepare("SELECT name FROM pragma_table_info(?1)");
  if (!stmt) return fail(stmt.error());
  if (Result<void> b = stmt->bind(1, table); !b) return fail(b.error());
  std::vector<std::string> names;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Column 0 is the only one selected. An unknown table yields no rows, so the loop ends with an
    // empty list and no error.
    names.push_back(stmt->column_text(0));
  }
  return names;
}

// Other statements, such as a SELECT, leave the count as it was, so read it right after the change
// it is meant for.
std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

// SQLite can roll a transaction back by itself after some errors, such as a full disk; this then
// turns true again without a ROLLBACK having been run.
bool Connection::autocommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

}  // namespace trovane::platform::sqlite
