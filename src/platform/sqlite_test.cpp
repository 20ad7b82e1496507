// Tests of the SQLite wrapper: no database is ever created, values round-trip by
// storage class, and a locked or foreign file is an error value, not a crash.
#include "platform/sqlite.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.hpp"

namespace trovane::platform::sqlite {
namespace {

namespace fs = std::filesystem;

// Checks the wrapper against real SQLite files in a temporary folder that belongs to the running
// test. A database is first made by the sqlite3 command-line program, because opening a missing
// file is expected to fail; the test then opens it through Connection, binds and steps statements,
// and compares what the column readers return. make_db therefore has to come before the open
// wherever a database is needed. Later tests turn to name lookup, foreign keys, transactions,
// refused writes and lock contention, where the expected outcome is often an error held in a
// Result.
struct SqliteTest : ::testing::Test {
  trovane::testing::TempDir dir;
  fs::path db_path() const { return dir.path() / "state.sqlite"; }

  // Creating a database is a test's job only; the wrapper never does it.
  void make_db(const std::string& sql) {
    // The SQL stands between double quotes in a shell command, so it must not contain double
    // quotes, dollar signs or backquotes. The path stands between single quotes and must not
    // contain one.
    const std::string cmd = "sqlite3 '" + db_path().string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
};

TEST_F(SqliteTest, MissingFileIsAnErrorAndStaysMissing) {
  // Both modes use the same path, so a file created by the first open would also spoil the second
  // pass.
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    Result<Connection> c = Connection::open(db_path(), mode);
    EXPECT_FALSE(c.has_value());
    EXPECT_FALSE(fs::exists(db_path()));
  }
}

TEST_F(SqliteTest, ValuesRoundTripWithTheirStorageClass) {
  make_db("CREATE TABLE t (a, b, c, d, e);");
  Result<Connection> c = Connection::open(db_path(), OpenMode::ReadWrite);
  ASSERT_TRUE(c.has_value()) << c.error().render();
  // A real and a blob, which the stores hold in places but nothing here writes.
  Result<Statement> ins = c->prepare("INSERT INTO t VALUES (?1, 2.5, ?2, ?3, x'0102')");
  ASSERT_TRUE(ins.has_value());
  // Parameters count from 1 but columns from 0: ?1 lands in column 0, ?2 in column 2 and ?3 in
  // column 3, since b and e are literals.
  ASSERT_TRUE(ins->bind(1, std::int64_t{-7}).has_value());
  // The length is explicit because a view made from the bare literal would stop at the zero byte
  // and hold 2 bytes instead of 5.
  ASSERT_TRUE(ins->bind(2, std::string_view("na\0me", 5)).has_value());
  // An empty optional is stored as NULL, which column 3 confirms below.
  ASSERT_TRUE(ins->bind(3, std::optional<std::string>{}).has_value());
  ASSERT_TRUE(ins->run().has_value());
  EXPECT_EQ(c->changes(), 1);

  Result<Statement> sel = c->prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(sel.has_value());
  ASSERT_EQ(sel->step(), Result<bool>(true));
  EXPECT_EQ(sel->column_name(2), "c");
  EXPECT_EQ(sel->int_if_int(0), std::optional<std::int64_t>(-7));
  EXPECT_EQ(sel->int_if_int(1), std::nullopt);
  EXPECT_EQ(sel->column_type(1), ColumnType::Real);
  EXPECT_EQ(sel->text_if_text(2), std::optional<std::string>(std::string("na\0me", 5)));
  EXPECT_EQ(sel->column_type(3), ColumnType::Null);
  EXPECT_EQ(sel->text_if_text(3), std::nullopt);
  EXPECT_EQ(sel->column_type(4), ColumnType::Blob);
  EXPECT_EQ(sel->text_if_text(4), std::nullopt);
  EXPECT_EQ(sel->step(), Result<bool>(false));
}

// A column is text or an integer only in its own storage class: no conversion between
// them, and an empty text or one with a zero byte is still the text it is.
TEST_F(SqliteTest, TextAndIntegerViewsOnlyOfTheirOwnStorageClass) {
  // The columns have no declared type, so SQLite applies no conversion on insert: '12' stays text
  // and 12 stays an integer.
  make_db("CREATE TABLE t (a, b, c, d, e, f, g, h);");
  Result<Connection> c = Connection::open(db_path(), OpenMode::ReadWrite);
  ASSERT_TRUE(c.has_value()) << c.error().render();
  Result<Statement> ins = c->prepare("INSERT INTO t VALUES (-7, 2.5, ?1, NULL, x'0102', '', '12', 12)");
  ASSERT_TRUE(ins.has_value());
  ASSERT_TRUE(ins->bind(1, std::string_view("na\0me", 5)).has_value());
  ASSERT_TRUE(ins->run().has_value());

  // At most one member is set; both are empty for the real, the NULL and the blob.
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::int64_t> integer;
  };
  // In column order, a to h. The sixth case holds a present but empty view, which is not equal to
  // nullopt, so an empty text must not be reported as "not text".
  const Case cases[] = {
      {std::nullopt, -7},           {std::nullopt, std::nullopt}, {std::string_view("na\0me", 5), std::nullopt},
      {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {std::string_view(), std::nullopt},
      {"12", std::nullopt},         {std::nullopt, 12},
  };
  Result<Statement> sel = c->prepare("SELECT a, b, c, d, e, f, g, h FROM t");
  ASSERT_TRUE(sel.has_value());
  ASSERT_EQ(sel->step(), Result<bool>(true));
  for (int column = 0; column < 8; ++column) {
    EXPECT_EQ(sel->text_view_if_text(column), cases[column].text) << column;
    EXPECT_EQ(sel->int_if_int(column), cases[column].integer) << column;
  }
}

TEST_F(SqliteTest, TablesAndColumnsAreLookedUpByBoundName) {
  make_db("CREATE TABLE threads (id TEXT, title TEXT, name TEXT); CREATE VIEW v AS SELECT 1;");
  Result<Connection> c = Connection::open(db_path(), OpenMode::ReadOnly);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->has_table("threads"), Result<bool>(true));
  EXPECT_EQ(c->has_table("v"), Result<bool>(false));
  // Spliced into the SQL, this name would close the literal and make the condition true for any
  // row; bound, it is one odd name that matches nothing.
  EXPECT_EQ(c->has_table("threads' OR '1'='1"), Result<bool>(false));
  EXPECT_EQ(c->table_columns("threads"),
            (Result<std::vector<std::string>>(std::vector<std::string>{"id", "title", "name"})));
  // An unknown table yields an empty list, not an error.
  EXPECT_EQ(c->table_columns("missing"), (Result<std::vector<std::string>>(std::vector<std::string>{})));
}

TEST_F(SqliteTest, ForeignKeysAreEnforcedAndTransactionsShowInAutocommit) {
  make_db("CREATE TABLE p (id TEXT PRIMARY KEY); CREATE TABLE k (p TEXT REFERENCES p(id));");
  Result<Connection> c = Connection::open(db_path(), OpenMode::ReadWrite);
  ASSERT_TRUE(c.has_value());
  // Table p is empty, so the key has no parent row. SQLite by default leaves this check off for a
  // new connection, so the insert fails only if it was switched on.
  EXPECT_FALSE(c->exec("INSERT INTO k VALUES ('none')").has_value());
  EXPECT_TRUE(c->autocommit());
  ASSERT_TRUE(c->exec("BEGIN DEFERRED").has_value());
  // Even a deferred BEGIN, which takes no lock yet, ends autocommit at once. Transaction's
  // destructor relies on this flag to decide whether to roll back.
  EXPECT_FALSE(c->autocommit());
  ASSERT_TRUE(c->exec("ROLLBACK").has_value());
}

TEST_F(SqliteTest, ReadOnlyRefusesWritesAndAForeignFileFailsOnFirstUse) {
  make_db("CREATE TABLE t (a);");
  Result<Connection> ro = Connection::open(db_path(), OpenMode::ReadOnly);
  ASSERT_TRUE(ro.has_value());
  EXPECT_FALSE(ro->exec("INSERT INTO t VALUES (1)").has_value());

  const fs::path junk = dir.path() / "junk.sqlite";
  std::ofstream(junk) << "this is not a database, only some text that is long enough";
  Result<Connection> c = Connection::open(junk, OpenMode::ReadOnly);
  // SQLite reads the header lazily: either the open or the first query fails.
  if (c.has_value()) {
    // A plain false would carry a value and fail here: a foreign file must not pass for a database
    // that lacks the table.
    EXPECT_FALSE(c->has_table("t").has_value());
  }
}

TEST_F(SqliteTest, ABusyDatabaseFailsAfterTheTimeOutWithAnError) {
  make_db("CREATE TABLE t (a);");
  Result<Connection> holder = Connection::open(db_path(), OpenMode::ReadWrite);
  ASSERT_TRUE(holder.has_value());
  // The exclusive lock lasts until holder goes out of scope at the end of the test, so the other
  // connection cannot get its write lock however long it waits.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE").has_value());
  Result<Connection> other = Connection::open(db_path(), OpenMode::ReadWrite);
  // Opening succeeds despite the lock; the conflict shows at the first write.
  ASSERT_TRUE(other.has_value());
  Result<void> write = other->exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write.has_value());
  EXPECT_NE(write.error().message().find("locked"), std::string::npos) << write.error().message();
}

}  // namespace
}  // namespace trovane::platform::sqlite
