// Listing over temporary stores: the index alone, the thread table alone, both with a
// renamed id, the lines the index passes over, times, project directories, archives.
#include "providers/codex/listing.hpp"

#include <gtest/gtest.h>

#include "providers/codex/codex_provider.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;

using testing::CodexHome;
using testing::make_db;

// Uses EXPECT because the ASSERT macros return without a value and can't stand in a function that
// returns one. A failed listing is therefore recorded as a test failure and the caller goes on
// with an empty list.
std::vector<SessionSummary> listed() {
  auto rows = list_sessions();
  EXPECT_TRUE(rows.has_value()) << rows.error().render();
  return rows ? *rows : std::vector<SessionSummary>{};
}

std::vector<std::string> ids(const std::vector<SessionSummary>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// Rollout files only add a path and a directory to sessions named elsewhere. A rollout with
// neither an index line nor a table row gives no row.
TEST(CodexListing, NoIndexAndNoDatabaseIsAnEmptyListEvenWithRolloutFiles) {
  CodexHome home;
  home.rollout("aaaa");
  EXPECT_TRUE(listed().empty());
}

TEST(CodexListing, IndexLinesThatAreNotEntriesArePassedOver) {
  CodexHome home;
  home.rollout("a1", "/dir/a");
  // The only thing a line needs to count is to be a JSON object whose "id" is a string. Blank
  // text, an array, a numeric id, plain text and the unclosed last line all drop out, which leaves
  // three of the eight lines.
  home.write("session_index.jsonl",
             "{\"id\":\"a1\",\"thread_name\":\"A\",\"updated_at\":\"2025-03-01T10:00:00.123456+02:00\"}\n"
             "   \n[1,2]\n{\"id\":5}\nnot json\n"
             "{\"id\":\"b2\",\"thread_name\":7,\"updated_at\":\"yesterday\"}\r\n"
             "{\"id\":\"\",\"thread_name\":\"\"}\n"
             "{\"id\":\"cut\"");
  const auto rows = listed();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"a1", "b2", ""}));
  EXPECT_EQ(rows[0].title, "A");
  // 10:00 at +02:00 is 08:00 UTC, or 1740816000 seconds. The fraction .123456 is cut to 123
  // milliseconds.
  EXPECT_EQ(rows[0].last_active_at, 1'740'816'000'123);
  // There is no database here, so the directory can only come from the rollout's own first line.
  EXPECT_EQ(rows[0].project_dir, "/dir/a");
  EXPECT_EQ(rows[0].source_path,
            (home.codex() / "sessions/2026/03/14/rollout-2026-03-14T09-26-53-a1.jsonl").string());
  // A name or time of the wrong kind empties that field alone and the entry stays. The "\r" before
  // the line break does no harm either.
  EXPECT_EQ(rows[1].title, std::nullopt);
  EXPECT_EQ(rows[1].last_active_at, std::nullopt);
  EXPECT_EQ(rows[1].source_path, std::nullopt);
  // The empty id names no file.
  EXPECT_EQ(rows[2].title, "");
  EXPECT_EQ(rows[2].source_path, std::nullopt);
}

TEST(CodexListing, ARenamedIdIsOneRowAtItsFirstPlaceWithItsLastName) {
  CodexHome home;
  // The two "x" lines stand on either side of "y", so the test tells the place of the first line
  // from the content of the last. The unreadable line at the end must not disturb the name already
  // found.
  home.write("session_index.jsonl",
             "{\"id\":\"x\",\"thread_name\":\"old\",\"updated_at\":\"2026-01-01T00:00:00Z\"}\n"
             "{\"id\":\"y\",\"thread_name\":\"other\"}\n"
             "{\"id\":\"x\",\"thread_name\":\"new\",\"updated_at\":\"2026-01-02T00:00:00Z\"}\n"
             "garbage after\n");
  const auto rows = listed();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(rows[0].title, "new");
  // Midnight UTC on 2 January 2026, from the second "x" line; the first would give a value
  // 86,400,000 lower.
  EXPECT_EQ(rows[0].last_active_at, 1'767'312'000'000);
}

// The table as the small schema has it and as the agent's own schema has it.
class CodexListingTable : public ::testing::TestWithParam<bool> {
 protected:
  void make_table(const std::string& rows) {
    // The same inserts run against both schemas, so they may name only columns that both have.
    make_db(home.db(), (GetParam() ? testing::agent_schema() : std::string(testing::kSmallSchema)) + rows);
  }
  // Only the id is quoted here. The other arguments go into the statement as SQL text, so callers
  // bring their own quotes, as in "'/d'", and can pass NULL. The doubled braces come out of fmt as
  // '{}'.
  std::string insert(const std::string& id, const std::string& cwd, const std::string& title,
                     const std::string& updated_at, const std::string& updated_at_ms,
                     const std::string& rollout_path) const {
    return fmt::format(
        "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
        "title, sandbox_policy, approval_mode, updated_at_ms) VALUES ('{}', {}, 0, {}, 'cli', 'openai', "
        "{}, {}, '{{}}', 'never', {});",
        id, rollout_path, updated_at, cwd, title, updated_at_ms);
  }
  CodexHome home;
};

// "dddd" is inserted before "cccc" though it sorts after it and is older, so sorting by id or by
// newest first would fail here. "ixxx" is inserted last and still leads, because the index names
// it.
TEST_P(CodexListingTable, TableRowsMissingFromTheIndexFollowInTableOrder) {
  const auto rollout_c = home.rollout("cccc", "/from/rollout");
  home.rollout("dddd", "/from/rollout");
  make_table(
      insert("dddd", "'/d'", "'D title'", "1700000000", "NULL", "'/nowhere/rollout.jsonl'") +
      insert("cccc", "'/c'", "'C title'", "1700000001", "1700000001234", fmt::format("'{}'", rollout_c.string())) +
      insert("ixxx", "'/i'", "'table title'", "5", "NULL", "''"));
  home.write("session_index.jsonl", "{\"id\":\"ixxx\",\"thread_name\":\"index title\"}\n");
  const auto rows = listed();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"ixxx", "dddd", "cccc"}));
  EXPECT_EQ(rows[0].title, "index title");
  // Index and table are merged field by field: the title is the index's, while the directory,
  // which the index line lacks, comes from the table row of the same id.
  EXPECT_EQ(rows[0].project_dir, "/i");
  EXPECT_EQ(rows[1].title, "D title");
  EXPECT_EQ(rows[1].project_dir, "/d");
  // No time in milliseconds: the seconds column stands in.
  EXPECT_EQ(rows[1].last_active_at, 1'700'000'000'000);
  // The recorded path is gone: the walk finds the file.
  EXPECT_EQ(rows[1].source_path,
            (home.codex() / "sessions/2026/03/14/rollout-2026-03-14T09-26-53-dddd.jsonl").string());
  // The milliseconds column wins when it is set; the seconds column would have given
  // 1,700,000,001,000.
  EXPECT_EQ(rows[2].last_active_at, 1'700'000'001'234);
  EXPECT_EQ(rows[2].source_path, rollout_c.string());
}

TEST_P(CodexListingTable, TheTableCwdWinsOverTheRolloutAndANullCwdFallsBackToIt) {
  home.rollout("e1", "/rollout/e1");
  home.rollout("e2", "/rollout/e2");
  // With the agent's schema no "e2" row is inserted at all, so the fallback to the rollout is
  // tested there for an id the table lacks, and with the small schema for a row whose cwd is NULL.
  make_table(insert("e1", "'/table/e1'", "'t'", "1", "NULL", "''") +
             (GetParam() ? "" : insert("e2", "NULL", "'t'", "1", "NULL", "''")));
  home.write("session_index.jsonl", "{\"id\":\"e1\"}\n{\"id\":\"e2\"}\n");
  const auto rows = listed();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].project_dir, "/table/e1");
  EXPECT_EQ(rows[1].project_dir, "/rollout/e2");
}

// The generator replaces the numbers 0 and 1 in the test names, so a failure shows which schema it
// ran on.
INSTANTIATE_TEST_SUITE_P(Schemas, CodexListingTable, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "AgentSchema" : "SmallSchema"; });

TEST(CodexListing, TheAgentsOwnNameColumnIsTheTitleWhenSet) {
  CodexHome home;
  // The added row has an empty name, which counts as not set, so its title column is shown. No
  // index is written, so both rows come from the table alone.
  make_db(home.db(), testing::agent_schema() + testing::fixture("threads-row.sql") +
                         "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, "
                         "cwd, title, sandbox_policy, approval_mode, name) VALUES ('n2', '', 1, 2, 'cli', 'x', "
                         "'/p', 'the title', '{}', 'never', '');");
  const auto rows = listed();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, testing::kFixtureId);
  EXPECT_EQ(rows[0].title, "Say hello and run echo (tui-19b516)");
  EXPECT_EQ(rows[0].last_active_at, 1'797'890'617'083);
  EXPECT_EQ(rows[0].project_dir, "/home/user/agents/proj");
  EXPECT_EQ(rows[1].title, "the title");
  EXPECT_EQ(rows[1].last_active_at, 2000);
}

TEST(CodexListing, ABrokenDatabaseIsNeverAnErrorAndGivesNoDirectories) {
  // The empty string is a marker for the second case: a valid database that has no thread table.
  // The first case is a file SQLite can't read as a database.
  for (const std::string& content : {std::string("not a database at all, just text"), std::string()}) {
    CodexHome home;
    home.rollout("f1", "/rollout/f1");
    if (content.empty()) {
      make_db(home.db(), "CREATE TABLE other (a);");
    } else {
      home.write("state_5.sqlite", content);
    }
    home.write("session_index.jsonl", "{\"id\":\"f1\"}\n");
    const auto rows = listed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].project_dir, "/rollout/f1");
  }
}

TEST(CodexListing, RolloutPeekCases) {
  struct Case {
    std::string content;
    std::optional<std::string> dir;
  };
  const std::string meta = CodexHome::meta_line("p", "/found");
  // The peek stops at the first line it can't read as JSON, even an empty one, but steps over JSON
  // of another type. With five "{}" lines in front, the meta line is the sixth and out of reach. A
  // cwd that is not a string gives nothing.
  const std::vector<Case> cases = {
      {meta, "/found"},
      {"{\"type\":\"turn_context\",\"payload\":{}}\n" + meta, "/found"},
      {"\n" + meta, std::nullopt},
      {"{}\n{}\n{}\n{}\n{}\n" + meta, std::nullopt},
      {"{\"type\":\"session_meta\",\"payload\":{\"cwd\":3}}\n", std::nullopt},
      {"not json\n" + meta, std::nullopt},
      {"\xff\n" + meta, std::nullopt},
  };
  CodexHome home;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = home.write(fmt::format("peek{}.jsonl", i), cases[i].content);
    EXPECT_EQ(rollout_project_dir(path), cases[i].dir) << i;
  }
  // A folder in place of a file gives nothing rather than an error.
  EXPECT_EQ(rollout_project_dir(home.codex()), std::nullopt);
}

TEST(CodexListing, TheWalkFindsArchivesAndKeepsToItsRules) {
  CodexHome home;
  home.rollout("arch", "/a", "archived_sessions/old");
  home.write("sessions/UPPER.JSONL", "");
  home.write("sessions/bak.jsonl.bak", "");
  // Marks the depth limit: a file four folders below "sessions" is found, one five folders below
  // is not.
  home.write("sessions/1/2/3/4/5/deep.jsonl", "");
  home.write("sessions/1/2/3/4/four.jsonl", "");
  home.write("sessions/.jsonl", "");
  // The same id in both trees: the copy under "sessions" must win, though the archived one is
  // written first.
  home.write("archived_sessions/twice.jsonl", "");
  home.write("sessions/2026/twice.jsonl", "");
  fs::create_directories(home.codex() / "sessions/folder.jsonl");
  // The link points to a file the walk does find, so it is passed over for being a link and not
  // for a bad target.
  fs::create_symlink(home.codex() / "sessions/1/2/3/4/four.jsonl", home.codex() / "sessions/link.jsonl");
  RolloutFiles files = RolloutFiles::walk();
  EXPECT_EQ(files.find("arch"), home.codex() / "archived_sessions/old/rollout-2026-03-14T09-26-53-arch.jsonl");
  EXPECT_EQ(files.find("UPPER"), std::nullopt);
  EXPECT_EQ(files.find("bak"), std::nullopt);
  EXPECT_EQ(files.find("deep"), std::nullopt);
  EXPECT_EQ(files.find("four"), home.codex() / "sessions/1/2/3/4/four.jsonl");
  EXPECT_EQ(files.find("twice"), home.codex() / "sessions/2026/twice.jsonl");
  EXPECT_EQ(files.find("folder"), std::nullopt);
  EXPECT_EQ(files.find("link"), std::nullopt);
  EXPECT_EQ(files.find(""), std::nullopt);
  EXPECT_EQ(files.find("no such"), std::nullopt);
}

TEST(CodexListing, AnIdNamesAFileOnlyExactly) {
  CodexHome home;
  const std::string id = "01a29aa1-ace7-77b2-af5f-da85452801e2";
  const fs::path dated = home.rollout(id);
  const fs::path plain = home.write("sessions/2026/03/14/abc-def.jsonl", "");
  // Stamps that are not of the form: each gives only its whole stem as an id.
  home.write("sessions/rollout-2026-03-14T09:26:53-bad1.jsonl", "");
  home.write("sessions/rollout-2026-03-14T09-26-5x-bad2.jsonl", "");
  home.write("sessions/rollout-2026-03-14-bad3.jsonl", "");
  RolloutFiles files = RolloutFiles::walk();
  // A file answers to its whole stem and, when a well-formed stamp leads it, to all that follows
  // the stamp. Ids contain dashes themselves, so matching by suffix or by dash-separated part
  // would let "def" find "abc-def" and act on the wrong session.
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
      {id, dated},
      {"rollout-2026-03-14T09-26-53-" + id, dated},  // the whole stem is an id too
      {"abc-def", plain},
      {"def", std::nullopt},
      {"abc", std::nullopt},
      {"da85452801e2", std::nullopt},
      {"af5f-da85452801e2", std::nullopt},
      {"01a29aa1", std::nullopt},
      {id.substr(0, id.size() - 1), std::nullopt},
      {id.substr(1), std::nullopt},
      {id + "2", std::nullopt},
      {"-" + id, std::nullopt},
      {"2026-03-14T09-26-53-" + id, std::nullopt},
      {"2026", std::nullopt},
      {"rollout", std::nullopt},
      {"bad1", std::nullopt},
      {"bad2", std::nullopt},
      {"bad3", std::nullopt},
      {"rollout-2026-03-14-bad3", home.codex() / "sessions/rollout-2026-03-14-bad3.jsonl"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(files.find(query), expected) << query;
  // Takes a file name with its extension, unlike find, which takes an id. A valid stamp with
  // nothing after it gives no id rather than an empty one.
  EXPECT_EQ(dated_rollout_id("rollout-2026-03-14T09-26-53-" + id + ".jsonl"), id);
  EXPECT_EQ(dated_rollout_id("rollout-2026-03-14T09-26-53-.jsonl"), std::nullopt);
}

TEST(CodexListing, IndexFailures) {
  {
    CodexHome home;
    // A folder at the index's path exists but can't be read as a file, which is an error, whereas
    // a missing index is just an empty list. The chain holds the message and its cause.
    fs::create_directories(home.index());
    auto rows = list_sessions();
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message(), "Failed to open Codex session index: " + home.index().string());
    EXPECT_EQ(rows.error().chain().size(), 2u);
  }
  {
    CodexHome home;
    // Bytes that are not UTF-8 fail the whole listing, even after a good first line, while text
    // that is merely not JSON costs only its own line.
    home.write("session_index.jsonl", "{\"id\":\"a\"}\n{\"id\":\"b\xff\"}\n");
    auto rows = list_sessions();
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message(), "stream did not contain valid UTF-8");
  }
  {
    CodexHome home;
    // A single line of 3,145,728 bytes is passed over like other text that is not JSON, and
    // reading must pick up again exactly at the next line.
    home.write("session_index.jsonl", std::string(3 << 20, 'x') + "\n{\"id\":\"after\"}\n");
    EXPECT_EQ(ids(listed()), std::vector<std::string>{"after"});
  }
}

}  // namespace
}  // namespace trovane::codex
