// The OpenCode store of an end-to-end test: the agent's database made from its recorded
// schema (and, when asked, its recorded session) below a temporary HOME, row queries, and
// the new id a switch reports.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace trovane::e2e {

constexpr const char* kOpenCodeId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";

inline std::filesystem::path opencode_db(const TempHome& home) {
  return home.path() / ".local" / "share" / "opencode" / "opencode.db";
}

inline void opencode_exec(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// Each row's values joined by "|".
inline std::vector<std::string> opencode_rows(const std::filesystem::path& db_path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);  // a handle comes back even when opening fails
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

inline void make_opencode_store(const TempHome& home, bool with_recorded_session) {
  std::filesystem::create_directories(opencode_db(home).parent_path());
  opencode_exec(opencode_db(home), fixture("opencode/opencode.schema.sql"));
  if (with_recorded_session) opencode_exec(opencode_db(home), fixture("opencode/session-rows.sql"));
}

// The target of "Switched from A to B\n  Source: s\n  Target: t\n  Resume: ...\n".
inline std::string switched_target(const RunResult& r, const std::string& from, const std::string& to,
                                   const std::string& source, const std::string& resume) {
  const auto at = r.out.find("  Target: ");
  if (at == std::string::npos) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  const auto end = r.out.find('\n', at);
  const std::string target = r.out.substr(at + 10, end - at - 10);
  EXPECT_EQ(r.out, "Switched from " + from + " to " + to + "\n  Source: " + source + "\n  Target: " + target +
                       "\n  Resume: " + resume + target + "\n");
  return target;
}

}  // namespace trovane::e2e
