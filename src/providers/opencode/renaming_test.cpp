/*
 * Checks that rename_session gives the session row and the session file the same title and time,
 * and that a failed step leaves the file as it was. The tests cover a store with a database and
 * one with files only, where the file alone decides whether the session exists. Files are compared
 * as whole text, so key order and indentation count too.
 */
#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::Db;
using testing::OpenCodeHome;
using testing::read_file;

constexpr const char* kRealId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";

// The file starts with its keys out of order and ends sorted by byte value, "Zeta" before "id",
// because it is written anew from the parsed object. Unknown keys such as "Zeta" must survive
// that.
TEST(OpenCodeRenaming, DatabaseAndFileGetTheSameTitleAndTime) {
  OpenCodeHome home;
  home.make_db(testing::agent_schema(), true);
  const fs::path file = home.data() / "storage" / "session" / "p" / (std::string(kRealId) + ".json");
  home.write(
      "storage/session/p/" + std::string(kRealId) + ".json",
      R"({"title":"old","id":")" + std::string(kRealId) + R"(","time":{"updated":1,"created":0},"Zeta":[1]})");
  ASSERT_TRUE(rename_session(kRealId, "New \"title\""));

  Db db(home.db_path());
  // The time is bound as text, so typeof shows that the column turned it into an integer. The two
  // columns come back joined by "|".
  EXPECT_EQ(db.one(std::string("SELECT title, typeof(time_updated) FROM session WHERE id = '") + kRealId + "'"),
            "New \"title\"|integer");
  // Taken from the row and placed in the expected file text, so the test passes only when both
  // hold the same millisecond.
  const std::string updated = db.one(std::string("SELECT time_updated FROM session WHERE id = '") + kRealId + "'");
  EXPECT_EQ(read_file(file), "{\n  \"Zeta\": [\n    1\n  ],\n  \"id\": \"" + std::string(kRealId) +
                                 "\",\n  \"time\": {\n    \"created\": 0,\n    \"updated\": " + updated +
                                 "\n  },\n  \"title\": \"New \\\"title\\\"\"\n}");
  EXPECT_GT(std::stoll(updated), 1797890822852);

  // An empty title is accepted and stored as it is.
  ASSERT_TRUE(rename_session(kRealId, ""));
  EXPECT_EQ(db.one(std::string("SELECT title FROM session WHERE id = '") + kRealId + "'"), "");
}

// A title is added where there was none, but a time is never made up: ses_a gets no "time", and
// the 5 in ses_c is kept because it is not an object.
TEST(OpenCodeRenaming, FilesWithoutTimeOrThatAreNoObject) {
  OpenCodeHome home;
  home.write("storage/session/p/ses_a.json", R"({"id":"ses_a"})");
  home.write("storage/session/p/ses_b.json", R"([1,2])");
  home.write("storage/session/p/ses_c.json", R"({"id":"ses_c","time":5})");
  ASSERT_TRUE(rename_session("ses_a", "A"));
  // Without a database the file is the session: one that is no object names none.
  EXPECT_EQ(rename_session("ses_b", "B").error().render(), "OpenCode session not found: ses_b");
  ASSERT_TRUE(rename_session("ses_c", "C"));
  EXPECT_EQ(read_file(home.storage() / "session/p/ses_a.json"), "{\n  \"id\": \"ses_a\",\n  \"title\": \"A\"\n}");
  EXPECT_EQ(read_file(home.storage() / "session/p/ses_b.json"), "[1,2]");
  EXPECT_EQ(read_file(home.storage() / "session/p/ses_c.json"),
            "{\n  \"id\": \"ses_c\",\n  \"time\": 5,\n  \"title\": \"C\"\n}");
  EXPECT_FALSE(fs::exists(home.db_path()));
}

TEST(OpenCodeRenaming, AFailedWriteIsReportedAndTheFileStays) {
  OpenCodeHome home;
  home.write("storage/session/p/ses_a.json", R"({"id":"ses_a","title":"old"})");
  Result<void> renamed;
  {
    // The new text is longer than 8 bytes, so writing it fails. The inner block lifts the limit
    // before the checks run.
    trovane::testing::FileSizeLimit limit(8);
    renamed = rename_session("ses_a", "a title longer than the limit");
  }
  ASSERT_FALSE(renamed);
  EXPECT_NE(renamed.error().message().find("os error"), std::string::npos) << renamed.error().message();
  EXPECT_EQ(read_file(home.storage() / "session/p/ses_a.json"), R"({"id":"ses_a","title":"old"})");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.storage() / "session/p"), fs::directory_iterator()), 1);
}

// The database exists, so the row is updated first; that fails on the missing table before the
// file is even read.
TEST(OpenCodeRenaming, DatabaseErrorLeavesTheFileAlone) {
  OpenCodeHome home;
  home.make_db("CREATE TABLE other (x)");
  home.write("storage/session/p/ses_a.json", R"({"id":"ses_a","title":"old"})");
  Result<void> renamed = rename_session("ses_a", "new");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "no such table: session");
  EXPECT_EQ(read_file(home.storage() / "session/p/ses_a.json"), R"({"id":"ses_a","title":"old"})");
}

}  // namespace
}  // namespace trovane::opencode
