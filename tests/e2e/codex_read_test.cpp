// Reading the Codex store through the real binary: list, find and export of the
// session the agent itself wrote, with its index line and its thread row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
constexpr const char* kRollout = "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";
// The same text as the session's first user message, as the export test shows.
constexpr const char* kTitle = "Say hello and run echo (tui-19b516)";

// Runs a script of one or more statements. The error text is copied before it is freed, and the
// database is closed before the result is asserted, so a failing script leaves no open handle. An
// ASSERT in here ends this function, not the caller.
void exec_sql(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  // The flags create the database file if it is missing, but not its folder. SetUp therefore
  // writes the files below .codex first.
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// A HOME holding the agent's own files: the rollout, the index line and the database
// made from the agent's schema with the session's row.
class CodexRead : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".codex/sessions/2026/12/21") / kRollout, fixture(fs::path("codex") / kRollout));
    home_.write(".codex/session_index.jsonl", fixture("codex/session_index.jsonl"));
    std::string schema = fixture("codex/state_5.schema.sql");
    // SQLite makes this internal table itself for AUTOINCREMENT and refuses a statement that
    // creates it, so the line is cut from the schema. If the text were not found, erase would
    // throw and the setup would fail at once.
    const std::string skip = "CREATE TABLE sqlite_sequence(name,seq);\n";
    schema.erase(schema.find(skip), skip.size());
    exec_sql(home_.path() / ".codex/state_5.sqlite", schema + fixture("codex/threads-row.sql"));
  }
  TempHome home_;
};

// The session is present as a rollout, an index line and a database row. The exact output shows
// that the three are joined into a single entry.
TEST_F(CodexRead, ListShowsTheSessionOnceWithItsTitleAndDirectory) {
  RunResult r = home_.run({"list", "--all", "--codex"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("\nCodex (OpenAI) (1 sessions):\n  ") + kId + " | " +
                       "Say hello and run echo (tui-19b516)" +
                       " | /home/user/agents/proj\n\nTotal: 1 sessions shown\n");
}

TEST_F(CodexRead, FindMatchesByTitleAndDirectory) {
  // A part of the title is enough for a match. A search without a hit, as for the other directory
  // below, also ends with exit code 0.
  RunResult by_title = home_.run({"find", "-p", "codex", "-s", "run echo"});
  ASSERT_EQ(by_title.exit_code, 0) << by_title.err;
  EXPECT_NE(by_title.out.find(std::string(kId) + " | " + kTitle), std::string::npos) << by_title.out;
  RunResult by_dir = home_.run({"find", "-p", "codex", "-d", "/elsewhere"});
  ASSERT_EQ(by_dir.exit_code, 0) << by_dir.err;
  EXPECT_EQ(by_dir.out.find(kId), std::string::npos) << by_dir.out;
}

TEST_F(CodexRead, ExportWritesTheConversationWithoutTheAgentsInjectedContext) {
  RunResult r = home_.run({"export", "codex", kId, "-o", "out", "-f", "json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Exported to out.json\n");
  const json session = json::parse(home_.read("out.json"));
  EXPECT_EQ(session["session"]["id"], kId);
  EXPECT_EQ(session["session"]["title"], kTitle);
  EXPECT_EQ(session["session"]["project_dir"], "/home/user/agents/proj");
  EXPECT_EQ(session["meta"]["source_provider"], "codex");
  std::vector<std::string> got;
  // Reduces each message to its role and the text of its first block. In the json format `content`
  // is the array of blocks itself, while a vintu line has them under content.blocks.
  for (const json& m : session["messages"])
    got.push_back(m["role"].get<std::string>() + ":" + m["content"][0]["text"].get<std::string>());
  // Must hold before begin() + 1 is used below.
  ASSERT_EQ(got.size(), 4u);
  // The system text is long, so just the role is compared: "system:" has 7 characters. The other
  // three messages are compared in full.
  EXPECT_EQ(got[0].substr(0, 7), "system:");
  EXPECT_EQ(
      std::vector<std::string>(got.begin() + 1, got.end()),
      (std::vector<std::string>{"user:Say hello and run echo (tui-19b516)", "assistant:I will run a command.",
                                "assistant:Final answer from the fake model."}));
}

TEST_F(CodexRead, ADamagedIndexIsAnErrorAndChangesNothing) {
  // The byte 0xFF can't occur in valid UTF-8. The line before it is valid, so the error must come
  // even when only a later line is damaged.
  home_.write(".codex/session_index.jsonl", std::string("{\"id\":\"a\"}\n\xff\n"));
  RunResult r = home_.run({"list", "--all", "--codex"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: stream did not contain valid UTF-8\n");
  // The damaged index must stay byte for byte as it was, neither repaired nor cut short.
  EXPECT_EQ(home_.read(".codex/session_index.jsonl"), "{\"id\":\"a\"}\n\xff\n");
}

}  // namespace
}  // namespace trovane::e2e
