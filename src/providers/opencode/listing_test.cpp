/*
 * Runs `list_sessions` against homes laid out on disk, each with a database, storage files, both
 * or neither. Where both exist, the files carry ids or titles that would show up in the result if
 * the listing fell back to them. The database tests cover which rows are kept and which failures
 * become errors, and the file tests cover which paths and JSON values are accepted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::Db;
using testing::OpenCodeHome;

// The session that a database made with `make_db(..., true)` already holds; no test here inserts
// it.
constexpr const char* kRealId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";

// `extra` is pasted in just before the closing brace, so it must be empty or start with a comma;
// `id` is not escaped.
std::string session_file(const std::string& id, const std::string& extra) {
  return R"({"id":")" + id + R"(","title":"file title","directory":"/from/file")" + extra + "}";
}

// The rows of a listing that must succeed.
std::vector<SessionSummary> listed() {
  Result<std::vector<SessionSummary>> rows = list_sessions();
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a failure the caller goes on with an empty list.
  EXPECT_TRUE(rows) << rows.error().render();
  return rows ? std::move(*rows) : std::vector<SessionSummary>{};
}

TEST(OpenCodeListing, NoDatabaseAndNoStorageGiveNothing) {
  OpenCodeHome home;
  EXPECT_TRUE(listed().empty());
  fs::create_directories(home.data());
  EXPECT_TRUE(listed().empty());
  // Looking for sessions must not create the database: an empty one would hide the storage files
  // from later listings.
  EXPECT_FALSE(fs::exists(home.db_path()));
}

TEST(OpenCodeListing, AgentDatabaseRowsOnlyAndNewestFirst) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema(), true);
  {
    Db db(home.db_path());
    // The first row has a later update time than the ready-made session (1897890822852 against
    // 1797890822852), so it must come first although it is inserted afterwards. The second differs
    // by having `time_archived` set, which must keep it out.
    db.exec(R"(INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated)
               VALUES ('ses_newer', '2b9ce9e33e73667a9049ae9f19c1a6cfac49c027', 's', '/w', '', '1', 1, 1897890822852);
               INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated, time_archived)
               VALUES ('ses_archived', '2b9ce9e33e73667a9049ae9f19c1a6cfac49c027', 's', '/w', 'old', '1', 1, 2, 3);)");
  }
  // Files the agent no longer reads: a deleted session's leftovers and the archived one's.
  home.write("storage/session/p/ses_deleted.json", session_file("ses_deleted", ""));
  home.write("storage/session/p/ses_archived.json", session_file("ses_archived", ""));

  const auto rows = listed();
  ASSERT_EQ(rows.size(), 2u);
  // The empty title stays an empty string and does not become a missing one.
  EXPECT_EQ(rows[0], (SessionSummary{1897890822852, "ses_newer", "", "/w", "ses_newer"}));
  EXPECT_EQ(rows[1], (SessionSummary{1797890822852, kRealId, "Fake title", "/home/user/agents/proj", kRealId}));
}

TEST(OpenCodeListing, RowsWithColumnsOfAnotherKindArePassedOver) {
  OpenCodeHome home;
  home.make_db(testing::kLooseSchema);
  Db db(home.db_path());
  // Apart from 'good', each row has one value of the wrong kind. X'2F64' holds the bytes of "/d"
  // but is a blob, and 7.5 is no integer. A NULL `time_created` also drops its row, though the
  // summary has no field for that time.
  db.exec(R"(INSERT INTO session (id, project_id, directory, title, time_created, time_updated) VALUES
      ('good', 'p', '/d', 't', 1, 10),
      ('null_title', 'p', '/d', NULL, 1, 9),
      ('number_title', 'p', '/d', 5, 1, 8),
      ('text_time', 'p', '/d', 't', 1, 'x'),
      ('real_time', 'p', '/d', 't', 1, 7.5),
      ('null_project', NULL, '/d', 't', 1, 6),
      ('blob_dir', 'p', X'2F64', 't', 1, 5),
      ('null_created', 'p', '/d', 't', NULL, 4),
      (X'FF', 'p', '/d', 't', 1, 3);)");
  // The cast keeps the byte FF but makes the value text, so the row now tests text that is not
  // UTF-8 instead of a blob id.
  db.exec("UPDATE session SET id = CAST(X'FF' AS TEXT) WHERE id = X'FF'");
  // A row passed over in the database must not come back through its storage file.
  home.write("storage/session/p/null_title.json", session_file("null_title", ""));
  const auto rows = listed();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "good");
}

// A database that cannot be read is reported, so that a session in it is not taken for
// one that does not exist; one that holds no session table lists nothing. Neither is
// changed.
TEST(OpenCodeListing, ADatabaseThatCannotBeReadIsReportedAndStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const OpenCodeHome&)> make;
    std::optional<std::string> error;  // none: an empty listing
  };
  // SQLite takes a file of zero length for an empty database, so "empty" ends at the missing
  // table, as "other tables" does. In "other columns" the table is there, but the listing's query
  // cannot be prepared, which also gives an empty list.
  const Case cases[] = {
      {"text", [](const OpenCodeHome& h) { h.write("opencode.db", "this is not a database at all, only text"); },
       "file is not a database"},
      {"a folder", [](const OpenCodeHome& h) { fs::create_directories(h.db_path()); },
       "unable to open database file"},
      {"locked", [](const OpenCodeHome& h) { h.make_db(testing::agent_schema(), true); }, "database is locked"},
      {"empty", [](const OpenCodeHome& h) { h.write("opencode.db", ""); }, std::nullopt},
      {"other tables", [](const OpenCodeHome& h) { h.make_db("CREATE TABLE other (x)"); }, std::nullopt},
      {"other columns", [](const OpenCodeHome& h) { h.make_db("CREATE TABLE session (id TEXT)"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCodeHome home;
    c.make(home);
    // With this file present, an empty result also proves that the listing did not turn to the
    // storage folder.
    home.write("storage/session/p/s.json", session_file("s", ""));
    // Filled only for the locked case and alive until the end of the round, so the lock lasts
    // through the listing and the second snapshot.
    std::optional<Db> holder;
    if (c.error == "database is locked") {
      holder.emplace(home.db_path());
      // In WAL mode BEGIN EXCLUSIVE alone still lets others read; the exclusive locking mode is
      // there to shut them out as well.
      holder->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
    }
    // Taken once the lock is held, so that files the holder's transaction may create do not count
    // as changes made by the listing.
    const auto before = home.snapshot();
    Result<std::vector<SessionSummary>> rows = list_sessions();
    if (c.error) {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().render(), *c.error);
    } else {
      ASSERT_TRUE(rows) << rows.error().render();
      EXPECT_TRUE(rows->empty());
    }
    EXPECT_EQ(home.snapshot(), before);
  }
}

TEST(OpenCodeListing, SessionFilesWhenThereIsNoDatabase) {
  OpenCodeHome home;
  struct Case {
    const char* updated;
    std::optional<std::int64_t> expected;
  };
  // Only an integer that fits 64 signed bits counts: 1.7e12 and 1700000000000.0 are whole in value
  // but written as fractions or exponents, and 9223372036854775808 is one above the maximum.
  const Case cases[] = {{"1700000000000", 1700000000000},  {"-5", -5},
                        {"1.7e12", std::nullopt},          {"1700000000000.0", std::nullopt},
                        {"\"1\"", std::nullopt},           {"9223372036854775808", std::nullopt},
                        {"9223372036854775807", INT64_MAX}};
  // Keyed by id, so the test does not rely on the order in which the files are walked.
  std::map<std::string, std::optional<std::int64_t>> expected;
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    home.write("storage/session/p/" + id + ".json",
               session_file(id, std::string(R"(,"time":{"updated":)") + c.updated + "}"));
    expected[id] = c.expected;
  }
  const auto rows = listed();
  // An unusable time only leaves `last_active_at` empty; the row stays, unlike a database row with
  // a bad time.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const auto& row : rows) {
    EXPECT_EQ(row.last_active_at, expected.at(row.id)) << row.id;
    EXPECT_EQ(row.title, "file title");
    EXPECT_EQ(row.project_dir, "/from/file");
    EXPECT_EQ(row.source_path, row.id);
  }
}

TEST(OpenCodeListing, WhichFilesAreTaken) {
  OpenCodeHome home;
  home.write("storage/session/depth1.json", session_file("depth1", ""));
  // Three levels below storage/session is the deepest place still read; the file one folder
  // further down must be missed.
  home.write("storage/session/p/sub/depth3.json", session_file("depth3", ""));
  home.write("storage/session/p/sub/deeper/depth4.json", session_file("depth4", ""));
  home.write("storage/session/p/caps.JSON", session_file("caps", ""));
  // A name that is nothing but ".json" has no extension in `std::filesystem` terms.
  home.write("storage/session/p/.json", session_file("dotonly", ""));
  home.write("storage/session/p/number.json", R"({"id":5,"title":"x"})");
  home.write("storage/session/p/broken.json", R"({"id":"broken")");
  // The length is given because the bytes include a zero, at which a plain C string would end.
  home.write("storage/session/p/binary.json", std::string("\xff\xfe\x00\x01", 4));
  home.write("storage/session/p/bare.json", R"({"id":"bare","title":3})");
  home.write("storage/session/q/twin.json", session_file("twin", ""));
  home.write("storage/session/r/twin.json", session_file("twin", ""));
  // A multiset, since two files with the same id give two rows: "twin" must be counted twice.
  std::multiset<std::string> ids;
  for (const auto& row : listed()) {
    ids.insert(row.id);
    if (row.id == "bare") {
      EXPECT_EQ(row.title, std::nullopt);
      EXPECT_EQ(row.project_dir, std::nullopt);
      EXPECT_EQ(row.last_active_at, std::nullopt);
    }
  }
  EXPECT_EQ(ids, (std::multiset<std::string>{"bare", "depth1", "depth3", "twin", "twin"}));
}

}  // namespace
}  // namespace trovane::opencode
