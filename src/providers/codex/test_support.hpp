// Test support for the Codex provider: a temporary HOME with a ~/.codex store below it,
// thread tables made as real SQLite files (the small schema the provider needs and the
// agent's own), and whole-file helpers.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/temp_home.hpp"
#include "platform/testing/tree_snapshot.hpp"

namespace trovane::codex::testing {

namespace fs = std::filesystem;
using trovane::testing::FileSizeLimit;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string fixture(const std::string& name) {
  return read_file(fs::path(TROVANE_FIXTURES_DIR) / "codex" / name);
}

inline constexpr const char* kFixtureId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
inline constexpr const char* kFixtureRollout =
    "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";

// The smallest table the provider relies on: the 21 columns it writes, `id` unique.
inline constexpr const char* kSmallSchema =
    "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, created_at INTEGER, "
    "updated_at INTEGER, source TEXT, model_provider TEXT, cwd TEXT, title TEXT, "
    "sandbox_policy TEXT, approval_mode TEXT, tokens_used INTEGER, has_user_event INTEGER, "
    "archived INTEGER, cli_version TEXT, first_user_message TEXT, memory_mode TEXT, "
    "git_branch TEXT, model TEXT, reasoning_effort TEXT, created_at_ms INTEGER, "
    "updated_at_ms INTEGER);";

// The agent's own schema, without the table SQLite makes by itself.
inline std::string agent_schema() {
  std::string schema = fixture("state_5.schema.sql");
  const std::string skip = "CREATE TABLE sqlite_sequence(name,seq);\n";
  if (const auto at = schema.find(skip); at != std::string::npos) schema.erase(at, skip.size());
  return schema;
}

// Creates (a test's job only) a database and runs `sql` in it.
inline void make_db(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* message = nullptr;
  // A test's own setup needs no syncing to disk, which makes the agent's long schema slow.
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// Runs a query and returns each row's columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> query(const fs::path& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) row += "|";
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// HOME at a fresh private folder for the test's length, with an empty ~/.codex in it.
class CodexHome : public trovane::testing::TempHome {
 public:
  CodexHome() { fs::create_directories(codex()); }

  fs::path codex() const { return path() / ".codex"; }
  fs::path index() const { return codex() / "session_index.jsonl"; }
  fs::path db() const { return codex() / "state_5.sqlite"; }

  // Writes a file below ~/.codex, creating its folders; returns its path.
  fs::path write(const fs::path& relative, const std::string& content) const {
    const fs::path target = codex() / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
    return target;
  }
  // A rollout file for `id` in a dated folder, holding a session header for `cwd`.
  fs::path rollout(const std::string& id, const std::string& cwd = "/work/p",
                   const std::string& root = "sessions/2026/03/14") const {
    return write(fs::path(root) / ("rollout-2026-03-14T09-26-53-" + id + ".jsonl"), meta_line(id, cwd));
  }
  // The agent's own recorded session as it left it: the rollout file in its dated
  // folder, the index and the thread row in the agent's schema, each followed by the
  // given lines or statements for more sessions; returns the rollout file's path.
  fs::path agent_session(const std::string& more_index = "", const std::string& more_sql = "") const {
    const fs::path rollout = write(fs::path("sessions/2026/12/21") / kFixtureRollout, fixture(kFixtureRollout));
    write("session_index.jsonl", fixture("session_index.jsonl") + more_index);
    make_db(db(), agent_schema() + fixture("threads-row.sql") + more_sql);
    return rollout;
  }
  static std::string meta_line(const std::string& id, const std::string& cwd) {
    return fmt::format(
        R"({{"payload":{{"cwd":"{}","id":"{}","timestamp":"2026-03-14T09:26:53Z"}},"timestamp":"2026-03-14T09:26:53Z","type":"session_meta"}})"
        "\n",
        cwd, id);
  }

  // Every entry below HOME with its content, so a test can show nothing changed.
  std::map<std::string, std::string> snapshot() const { return trovane::testing::tree_snapshot(path()); }
};

inline unsigned file_mode(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace trovane::codex::testing
