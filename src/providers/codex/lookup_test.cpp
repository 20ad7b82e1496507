// Ids that are almost a real session's id, over a store holding the agent's own files:
// tails, short ids, prefixes and suffixes name nothing, so listing, removal and
// renaming never take another session's rollout file, lines or row.
#include <gtest/gtest.h>

#include "providers/codex/codex_provider.hpp"
#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::kFixtureId;
using testing::kFixtureRollout;
using testing::query;

const std::string kId = kFixtureId;

// Near misses of the real id. Hyphens split an id into pieces that a file name also
// holds, so tails and stamps are the dangerous ones.
const std::vector<std::string> kNearIds = {
    "da85452801e2",                          // the last group
    "af5f-da85452801e2",                     // a tail at a hyphen
    "ace7-77b2-af5f-da85452801e2",           // a longer tail
    kId.substr(1),                           // a suffix not at a hyphen
    "2026",                                  // a short id that every stamp holds
    "01a29aa1",                              // the first group
    "01a29aa1-ace7",                         // a prefix at a hyphen
    kId.substr(0, kId.size() - 1),           // all but the last character
    kId + "0",                               // one character more
    "-" + kId,                               // the hyphen before it in the name
    "36-" + kId,                             // a piece of the stamp with it
    "2026-12-21T22-03-36-" + kId,            // the stamp with it, without "rollout-"
    "01A29AA1-ACE7-77B2-AF5F-DA85452801E2",  // another case
    "rollout",
    "jsonl",
};

std::vector<std::string> all_rows(const fs::path& db) {
  return query(db, "SELECT * FROM threads ORDER BY id");
}

class CodexLookup : public ::testing::Test {
 protected:
  void SetUp() override { rollout_ = home_.agent_session(); }
  CodexHome home_;
  fs::path rollout_;
};

TEST_F(CodexLookup, NearIdsRemoveAndRenameNothing) {
  const auto files = home_.snapshot();
  const auto rows = all_rows(home_.db());
  ASSERT_EQ(rows.size(), 1u);
  for (const std::string& id : kNearIds) {
    auto removed = remove_session(id);
    ASSERT_FALSE(removed.has_value()) << id;
    EXPECT_EQ(removed.error().render(), "Codex session not found: " + id);
    auto renamed = rename_session(id, "Stolen");
    ASSERT_FALSE(renamed.has_value()) << id;
    EXPECT_EQ(renamed.error().render(), "Codex session not found: " + id);
    EXPECT_EQ(home_.snapshot(), files) << id;
    EXPECT_EQ(all_rows(home_.db()), rows) << id;
  }
  // The real id still works, so the store above was a live one.
  ASSERT_TRUE(rename_session(kId, "Renamed").has_value());
  ASSERT_TRUE(remove_session(kId).has_value());
  EXPECT_FALSE(fs::exists(rollout_));
  EXPECT_TRUE(all_rows(home_.db()).empty());
}

TEST_F(CodexLookup, NearIdsInTheIndexAreListedWithoutTheRealSessionsFile) {
  std::string index = testing::fixture("session_index.jsonl");
  for (const std::string& id : kNearIds) index += "{\"id\":\"" + id + "\",\"thread_name\":\"near\"}\n";
  home_.write("session_index.jsonl", index);
  auto listed = list_sessions();
  ASSERT_TRUE(listed.has_value()) << listed.error().render();
  ASSERT_EQ(listed->size(), kNearIds.size() + 1);
  EXPECT_EQ((*listed)[0].id, kId);
  EXPECT_EQ((*listed)[0].source_path, rollout_.string());
  EXPECT_EQ((*listed)[0].project_dir, "/home/user/agents/proj");
  for (std::size_t i = 1; i < listed->size(); ++i) {
    const SessionSummary& row = (*listed)[i];
    EXPECT_EQ(row.id, kNearIds[i - 1]);
    EXPECT_EQ(row.source_path, std::nullopt) << row.id;
    EXPECT_EQ(row.project_dir, std::nullopt) << row.id;
  }
}

// A file named exactly for an id whose header names another session is not that
// session's file: removal leaves it, and takes only what the table and index hold.
TEST_F(CodexLookup, AFileWhoseHeaderNamesAnotherSessionIsLeftAlone) {
  const std::string stem = "rollout-2026-12-21T22-03-36-" + kId;
  const std::string other = "019b7c55-0f1e-7d33-a2c4-5e6f70819203";
  const fs::path copy =
      home_.write(fs::path("sessions/2026/12/22") / ("rollout-2026-12-22T08-00-00-" + other + ".jsonl"),
                  testing::fixture(kFixtureRollout));
  const auto files = home_.snapshot();
  const auto rows = all_rows(home_.db());
  for (const std::string& id : {stem, other}) {
    auto removed = remove_session(id);
    ASSERT_FALSE(removed.has_value()) << id;
    EXPECT_EQ(removed.error().render(), "Codex session not found: " + id);
    EXPECT_EQ(home_.snapshot(), files) << id;
    EXPECT_EQ(all_rows(home_.db()), rows) << id;
  }

  // With a row and a line of its own the session goes, its misnamed copy stays.
  testing::make_db(home_.db(),
                   fmt::format("INSERT INTO threads (id, rollout_path, created_at, updated_at, source, "
                               "model_provider, cwd, title, sandbox_policy, approval_mode) VALUES "
                               "('{}', '', 1, 1, 'cli', 'openai', '/p', 't', '{{}}', 'never');",
                               other));
  const std::string index = testing::fixture("session_index.jsonl");
  home_.write("session_index.jsonl", index + "{\"id\":\"" + other + "\"}\n");
  ASSERT_TRUE(remove_session(other).has_value());
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(rollout_));
  EXPECT_EQ(testing::read_file(home_.index()), index);
  EXPECT_EQ(query(home_.db(), "SELECT id FROM threads"), std::vector<std::string>{kId});
}

}  // namespace
}  // namespace trovane::codex
