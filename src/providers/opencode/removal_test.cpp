/*
 * Builds OpenCode stores with OpenCodeHome and checks what remove_session takes away, what it
 * leaves and what it answers when it refuses. make_store puts a second session beside the one to
 * be removed, so a delete that reaches too far shows in the neighbour's rows or files. The refusal
 * tests compare a snapshot taken after the set-up with one taken after the calls, and run
 * rename_session on the same ids because both must give the same answer. The id rule is also
 * tested directly through is_safe_id.
 */
#include <gtest/gtest.h>

#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/store.hpp"
#include "providers/opencode/test_support.hpp"

namespace trovane::opencode {
namespace {

using testing::Db;
using testing::OpenCodeHome;

// make_store adds no session row under this id, so it relies on make_db's second argument for that
// row; without it remove_session would answer "not found".
constexpr const char* kRealId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";

// The recorded session (S) in the agent's schema with its event log, a second session
// (T) beside it, and storage files for both.
void make_store(const OpenCodeHome& home) {
  home.make_db(testing::agent_schema(), true);
  Db db(home.db_path());
  // ses_T gets exactly one row in each of the five tables, which is what the expected "11111"
  // counts. The real id gets two events, so its log must be cleared as a whole.
  db.exec(R"(INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated)
               VALUES ('ses_T', '2b9ce9e33e73667a9049ae9f19c1a6cfac49c027', 's', '/w', 'T', '1', 1, 1);
             INSERT INTO message VALUES ('msg_T', 'ses_T', 1, 1, '{"role":"user"}');
             INSERT INTO part VALUES ('prt_T', 'msg_T', 'ses_T', 1, 1, '{"type":"text","text":"t"}');
             INSERT INTO event_sequence VALUES ('ses_d655b3a63ffeTnwSHvIVt4j3PL', 2, NULL), ('ses_T', 1, NULL);
             INSERT INTO event VALUES ('e1', 'ses_d655b3a63ffeTnwSHvIVt4j3PL', 1, 'session.created', '{}'),
                                      ('e2', 'ses_d655b3a63ffeTnwSHvIVt4j3PL', 2, 'message.updated', '{}'),
                                      ('e3', 'ses_T', 1, 'session.created', '{}');)");
  const std::string s = kRealId;
  // The only file in proj_s, so removing it empties the folder and the folder goes too.
  home.write("storage/session/proj_s/" + s + ".json", R"({"id":")" + s + R"("})");
  home.write("storage/session/proj_t/ses_T.json", R"({"id":"ses_T"})");
  home.write("storage/message/" + s + "/msg_1.json", "{}");
  home.write("storage/message/ses_T/msg_T.json", "{}");
  // Cannot be parsed, so names_session answers false and the scan must go on to b.json, which does
  // name the session. Directory order is unspecified, so either file may be read first.
  home.write("storage/part/msg_1/a.json", "{broken");
  home.write("storage/part/msg_1/b.json", R"({"sessionID":")" + s + R"("})");
  home.write("storage/part/msg_T/p.json", R"({"sessionID":"ses_T"})");
  // A number is not a string member, so this folder belongs to no session and must stay.
  home.write("storage/part/msg_num/p.json", R"({"sessionID":5})");
  // Names the session but lies directly in the part folder; only folders are looked into there, so
  // it stays.
  home.write("storage/part/loose.json", R"({"sessionID":")" + s + R"("})");
}

TEST(OpenCodeRemoval, RowsEventLogAndFilesOfTheOneSession) {
  OpenCodeHome home;
  make_store(home);
  ASSERT_TRUE(remove_session(kRealId));
  Db db(home.db_path());
  // Joins the five counts into one string of digits, in the order session, message, part, event,
  // event_sequence. A wrong digit then tells which table was missed.
  const std::string count =
      "SELECT (SELECT count(*) FROM session WHERE id = ?1) || (SELECT count(*) FROM message WHERE session_id = "
      "?1) || "
      "(SELECT count(*) FROM part WHERE session_id = ?1) || (SELECT count(*) FROM event WHERE aggregate_id = ?1) "
      "|| "
      "(SELECT count(*) FROM event_sequence WHERE aggregate_id = ?1)";
  auto counts = [&](const std::string& id) {
    std::string sql = count;
    // Puts the quoted id in place of each "?1". The search restarts from the beginning every time
    // and ends because the ids themselves contain no "?1".
    for (std::size_t at; (at = sql.find("?1")) != std::string::npos;) sql.replace(at, 2, "'" + id + "'");
    return db.one(sql);
  };
  EXPECT_EQ(counts(kRealId), "00000");
  EXPECT_EQ(counts("ses_T"), "11111");

  const fs::path storage = home.storage();
  EXPECT_FALSE(fs::exists(storage / "session" / "proj_s"));  // emptied, so gone
  EXPECT_TRUE(fs::exists(storage / "session" / "proj_t" / "ses_T.json"));
  EXPECT_FALSE(fs::exists(storage / "message" / kRealId));
  EXPECT_TRUE(fs::exists(storage / "message" / "ses_T" / "msg_T.json"));
  // One matching file condemns the whole folder, so the unparsable a.json goes with b.json.
  EXPECT_FALSE(fs::exists(storage / "part" / "msg_1"));
  EXPECT_TRUE(fs::exists(storage / "part" / "msg_T" / "p.json"));
  EXPECT_TRUE(fs::exists(storage / "part" / "msg_num" / "p.json"));
  EXPECT_TRUE(fs::exists(storage / "part" / "loose.json"));
}

// With a database only its session row makes a session (a file left beside it is the
// agent's leftover); without one, the session file. Anything else is not found, for
// removal and renaming alike, and nothing changes.
TEST(OpenCodeRemoval, AnIdThatNamesNoSessionIsNotFoundAndChangesNothing) {
  struct Case {
    const char* name;
    bool database;
    std::string id;
  };
  // The ids close to the real one fail only if the lookup is an exact match: the prefix is
  // "ses_d655b3", and the suffix lacks just "ses_". A LIKE or a comparison that ignores case would
  // find a session here.
  const Case cases[] = {
      {"unknown, with a database", true, "ses_unknown"},
      {"only a file, with a database", true, "ses_ghost"},
      {"a prefix of a real id", true, std::string(kRealId).substr(0, 10)},
      {"a suffix of a real id", true, std::string(kRealId).substr(4)},
      {"a real id in capitals", true, "SES_D655B3A63FFETNWSHVIVT4J3PL"},
      {"a real id with more after it", true, std::string(kRealId) + "x"},
      {"unknown, files only", false, "ses_unknown"},
      {"only messages and parts, files only", false, "ses_orphan"},
  };
  // Nothing may change, so each kind of store serves all its cases.
  for (const bool database : {true, false}) {
    OpenCodeHome home;
    if (database) make_store(home);
    // Written to both stores, though only the database store has a case for it: the file is found
    // there, but the missing row decides first and the file stays.
    home.write("storage/session/p/ses_ghost.json", R"({"id":"ses_ghost"})");
    home.write("storage/message/ses_orphan/m.json", "{}");
    home.write("storage/part/m/p.json", R"({"sessionID":"ses_orphan"})");
    const auto before = home.snapshot();
    for (const Case& c : cases) {
      if (c.database != database) continue;
      SCOPED_TRACE(c.name);
      const std::string expected = "OpenCode session not found: " + c.id;
      // With a database, the session delete changes no row, so delete_rows returns before its
      // commit and no file step is reached.
      Result<void> removed = remove_session(c.id);
      ASSERT_FALSE(removed);
      EXPECT_EQ(removed.error().render(), expected);
      // Renaming finds out in the same way: the update changes no row, or no session file is
      // found.
      Result<void> renamed = rename_session(c.id, "T");
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error().render(), expected);
      EXPECT_EQ(home.snapshot(), before);
    }
  }
}

TEST(OpenCodeRemoval, WithoutADatabaseTheFilesAloneAndALoneFileTakesItsFolder) {
  OpenCodeHome home;
  // Lies directly in the session folder, with no project folder between, so the parent that is
  // removed once empty is the session folder itself.
  home.write("storage/session/ses_X.json", R"({"id":"ses_X"})");
  home.write("storage/message/ses_X/m.json", "{}");
  ASSERT_TRUE(remove_session("ses_X"));
  EXPECT_FALSE(fs::exists(home.storage() / "session"));
  EXPECT_FALSE(fs::exists(home.storage() / "message" / "ses_X"));
  // Removal must not create a database where there was none.
  EXPECT_FALSE(fs::exists(home.db_path()));
}

// The schema has no part table, and the parts are deleted first, so preparing that statement
// fails. File removal comes after the rows, so the session file must still be there.
TEST(OpenCodeRemoval, DatabaseErrorStopsBeforeAnyFile) {
  OpenCodeHome home;
  home.make_db("CREATE TABLE session (id TEXT); CREATE TABLE message (session_id TEXT);");
  home.write("storage/session/p/ses_X.json", R"({"id":"ses_X"})");
  const auto before_files = home.snapshot();
  Result<void> removed = remove_session("ses_X");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "no such table: part");
  EXPECT_TRUE(fs::exists(home.storage() / "session" / "p" / "ses_X.json"));
}

// Later steps join the id to folder paths: "../.." below storage/message would be the data folder
// itself, and an empty id the folder of all messages. The NUL case passes its length, 5, because a
// plain C string would end at "nul". C2 80 and C2 9F are the two ends of the C1 range, and C2 85
// lies inside it.
TEST(OpenCodeIdChecks, IdsThatNamePathsAreRefusedBeforeAnyStep) {
  for (const std::string& bad :
       {std::string(""), std::string("."), std::string(".."), std::string("../.."), std::string("a/b"),
        std::string("/tmp"), std::string("..\\.."), std::string("x\ny"), std::string("nul\0x", 5),
        std::string("tab\t"), std::string("del\x7f"), std::string("next\xC2\x85line"), std::string("c1\xC2\x80"),
        std::string("\xC2\x9F")}) {
    OpenCodeHome home;
    // A full store for each id, so that a step taken in spite of the check would have something to
    // change.
    make_store(home);
    home.write("../sentinel", "keep me");  // beside the data folder
    const fs::path sentinel = home.data().parent_path() / "sentinel";
    const auto before = home.snapshot();
    const std::string expected = "Invalid OpenCode session id: " + bad;
    Result<void> removed = remove_session(bad);
    ASSERT_FALSE(removed) << bad;
    EXPECT_EQ(removed.error().message(), expected);
    Result<void> renamed = rename_session(bad, "x");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), expected);
    // Reading applies the same check and gives the same message as removal and renaming.
    Result<TrovaneSession> read = read_session(bad);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), expected);
    EXPECT_EQ(home.snapshot(), before) << bad;
    EXPECT_EQ(testing::read_file(sentinel), "keep me");
  }
}

// Near misses of the C1 test: C2 A0 is one past its last second byte, 9F; C3 A9 has another lead
// byte; E2 80 85 contains 80 and 85, but not after C2.
TEST(OpenCodeIdChecks, TextAroundTheControlsIsAnId) {
  for (const char* id : {"ses_\xC2\xA0", "caf\xC3\xA9", "\xE2\x80\x85", "ses_1"}) {
    EXPECT_TRUE(is_safe_id(id)) << id;
  }
}

}  // namespace
}  // namespace trovane::opencode
