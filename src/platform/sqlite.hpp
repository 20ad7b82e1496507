// The one SQLite wrapper both agents' databases go through: a connection that never
// creates a database, prepared statements with bound values, and typed column reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace trovane::platform::sqlite {

enum class OpenMode { ReadOnly, ReadWrite };

// The storage class of one column value in the current row.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// A prepared statement. Parameters are bound by index from 1; columns are read by index
// from 0 while step() stands on a row. Errors carry SQLite's message.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, std::nullptr_t);
  // Binds the text, or NULL when absent.
  Result<void> bind(int index, const std::optional<std::string>& text);

  // Advances to the next row: true while one is there, false once the statement is done.
  Result<bool> step();
  // Steps until done, for statements that return no rows.
  Result<void> run();
  // Back to before the first row, bindings kept.
  void reset();

  std::string column_name(int column) const;
  ColumnType column_type(int column) const;
  std::int64_t column_int(int column) const;
  // The value as text (SQLite's conversion for numbers; empty for NULL).
  std::string column_text(int column) const;
  // The same text without a copy; it stays valid until the next step, reset or read of
  // the same column in another form.
  std::string_view column_text_view(int column) const;
  // The text when the value is stored as TEXT, else nullopt.
  std::optional<std::string> text_if_text(int column) const;
  // The integer when the value is stored as INTEGER, else nullopt.
  std::optional<std::int64_t> int_if_int(int column) const;
  // The text without a copy when the value is stored as TEXT, else nullopt; valid as
  // column_text_view's is.
  std::optional<std::string_view> text_view_if_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error last_error() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open database: opened for one step of an operation and closed when it goes.
class Connection {
 public:
  // Opens an existing database file without the create flag (a missing file is an error,
  // and nothing is created), with a busy time-out of 5 seconds and foreign keys enforced.
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements that return no rows.
  Result<void> exec(std::string_view sql);

  // Whether a table (not a view) of this name exists.
  Result<bool> has_table(std::string_view table);
  // The column names of a table in declared order; empty when there is no such table.
  Result<std::vector<std::string>> table_columns(std::string_view table);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True outside an explicit transaction.
  bool autocommit() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace trovane::platform::sqlite
