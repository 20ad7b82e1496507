// Test support for the OpenCode tests: a temporary HOME with the agent's data folder,
// databases built from the agent's recorded schema or from the bare tables this provider
// uses, row queries, and a stand-in `git` on PATH that answers from a table.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_home.hpp"
#include "platform/testing/tree_snapshot.hpp"

namespace trovane::opencode {
namespace fs = std::filesystem;
}

namespace trovane::opencode::testing {

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string fixture(const std::string& name) {
  return read_file(fs::path(TROVANE_FIXTURES_DIR) / "opencode" / name);
}

// The tables as OpenCode 1.19.5 made them: more columns, NOT NULL sandboxes, foreign
// keys with ON DELETE CASCADE, and the event tables.
inline std::string agent_schema() {
  return fixture("opencode.schema.sql");
}

// Only the columns this provider reads and writes, strict, with foreign keys.
inline const char* kBareSchema = R"(
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT NOT NULL, vcs TEXT, name TEXT,
  time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, sandboxes TEXT NOT NULL);
CREATE TABLE session (id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE, parent_id TEXT,
  slug TEXT NOT NULL, directory TEXT NOT NULL, title TEXT NOT NULL, version TEXT NOT NULL,
  share_url TEXT, summary_additions INTEGER, summary_deletions INTEGER, summary_files INTEGER,
  summary_diffs TEXT, revert TEXT, permission TEXT, time_created INTEGER NOT NULL,
  time_updated INTEGER NOT NULL, time_compacting INTEGER, time_archived INTEGER, workspace_id TEXT);
CREATE TABLE message (id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES session(id) ON DELETE CASCADE,
  time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE part (id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL REFERENCES message(id) ON DELETE CASCADE, session_id TEXT NOT NULL,
  time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);
)";

// The same columns without constraints or declared types, so rows of any kind go in.
inline const char* kLooseSchema = R"(
CREATE TABLE project (id, worktree, vcs, name, time_created, time_updated, sandboxes);
CREATE TABLE session (id, project_id, parent_id, slug, directory, title, version, share_url,
  summary_additions, summary_deletions, summary_files, summary_diffs, revert, permission,
  time_created, time_updated, time_compacting, time_archived, workspace_id);
CREATE TABLE message (id, session_id, time_created, time_updated, data);
CREATE TABLE part (id, message_id, session_id, time_created, time_updated, data);
)";

// A database opened with the create flag, as only tests may; foreign keys on.
class Db {
 public:
  explicit Db(const fs::path& path) {
    fs::create_directories(path.parent_path());
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    exec("PRAGMA foreign_keys = ON");
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << (message ? message : "?") << " in: " << sql.substr(0, 300);
    }
    sqlite3_free(message);
  }

  // Each row's values joined by "|"; NULL as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in: " << sql;
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "<none>" : r.front();
  }

  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// HOME at a fresh private folder for the test's length, with the agent's data folder
// below it made by the first database or file a test puts there.
class OpenCodeHome : public trovane::testing::TempHome {
 public:
  fs::path data() const { return path() / ".local" / "share" / "opencode"; }
  fs::path db_path() const { return data() / "opencode.db"; }
  fs::path storage() const { return data() / "storage"; }

  // A database with the agent's schema (or another), with the recorded session's rows
  // when `with_rows` is set.
  void make_db(const std::string& schema, bool with_rows = false) const {
    Db db(db_path());
    db.exec(schema);
    if (with_rows) db.exec(fixture("session-rows.sql"));
  }
  void write(const fs::path& below_data, const std::string& content) const {
    write_file(data() / below_data, content);
  }

  // Every entry below HOME with its content, to show that nothing was changed.
  std::map<std::string, std::string> snapshot() const { return trovane::testing::tree_snapshot(path()); }
};

// A `git` of our own first on PATH: each call is logged (arguments after "-C DIR"), and
// a call listed in the table prints its text and succeeds; any other call fails.
class FakeGit {
 public:
  // `answers`: "rev-parse --show-toplevel" -> its output, and so on. `installed` false
  // leaves PATH without any git at all.
  explicit FakeGit(const std::map<std::string, std::string>& answers, bool installed = true) {
    if (const char* old = std::getenv("PATH")) previous_ = old;
    if (installed) {
      std::string script =
          "#!/bin/sh\nshift 2\nprintf '%s\\n' \"$*\" >> '" + log().string() + "'\ncase \"$*\" in\n";
      for (const auto& [args, output] : answers) {
        script += "  '" + args + "') printf '%s' '" + output + "'; exit 0;;\n";
      }
      script += "esac\nexit 1\n";
      write_file(dir_.path() / "git", script);
      fs::permissions(dir_.path() / "git", fs::perms::owner_all);
    }
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  ~FakeGit() {
    if (previous_) ::setenv("PATH", previous_->c_str(), 1);
  }
  FakeGit(const FakeGit&) = delete;
  FakeGit& operator=(const FakeGit&) = delete;

  fs::path log() const { return dir_.path() / "calls.log"; }
  std::string calls() const { return read_file(log()); }

 private:
  trovane::testing::TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace trovane::opencode::testing
