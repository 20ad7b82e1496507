// One Codex store through the real binary: many copies of trovane at once lose nothing
// and touch nothing else; an import ended by SIGTERM leaves no hidden copy of the
// conversation; odd stores and near ids fail clearly and change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFixtureId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
constexpr const char* kFixtureRollout = "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void run_sql(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// id -> "title|cwd" of every row.
std::map<std::string, std::string> thread_rows(const fs::path& db_path) {
  std::map<std::string, std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);  // a handle comes back even when opening fails
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, title, cwd FROM threads", -1, &stmt, nullptr);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto text = [&](int i) {
      const unsigned char* t = sqlite3_column_text(stmt, i);
      return std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
    };
    rows[text(0)] = text(1) + "|" + text(2);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// The last thread_name of each id in the index, as the listing takes it.
std::map<std::string, std::string> index_names(const std::string& index) {
  std::map<std::string, std::string> names;
  std::istringstream lines(index);
  for (std::string line; std::getline(lines, line);) {
    const auto id_at = line.find("\"id\":\"");
    const auto name_at = line.find("\"thread_name\":\"");
    if (id_at == std::string::npos || name_at == std::string::npos) continue;
    const auto id_end = line.find('"', id_at + 6);
    const auto name_end = line.find('"', name_at + 15);
    names[line.substr(id_at + 6, id_end - id_at - 6)] = line.substr(name_at + 15, name_end - name_at - 15);
  }
  return names;
}

// Entries below `root` whose names a writer uses for its temporaries.
std::vector<std::string> temporaries(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename();
    if (name.find(".tmp-") != std::string::npos || name.ends_with(".removing") || name.ends_with(".earlier")) {
      out.push_back(e.path());
    }
  }
  return out;
}

// The one rollout file of an imported session, found by its name.
std::string thread_rollout(const fs::path& codex, const std::string& id) {
  for (const auto& e : fs::recursive_directory_iterator(codex / "sessions")) {
    if (e.path().filename().string().ends_with("-" + id + ".jsonl")) return e.path();
  }
  return {};
}

// A running trovane with HOME at `home`, its output in two files of its own.
struct Child {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
};

Child start(const TempHome& home, const std::vector<std::string>& args, const std::string& tag) {
  Child child{-1, home.path() / ("out-" + tag), home.path() / ("err-" + tag)};
  child.pid = spawn(home, Launch{args, std::nullopt, std::nullopt, child.out, child.err});
  return child;
}

int finished(const Child& child) {
  return wait_for(child.pid);
}

std::string vintu(const std::string& title, const std::string& text, int messages) {
  std::string out = fmt::format(
      R"({{"_trovane":{{"converted_at":"2025-01-01T00:00:00Z","converted_from":"claude","source_provider":"claude","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"}},"session":{{"id":"s","title":"{}"}},"type":"meta"}})"
      "\n",
      title);
  for (int i = 0; i < messages; ++i) {
    out += fmt::format(
        R"({{"content":{{"blocks":[{{"text":"{}","type":"text"}}]}},"id":"m{}","metadata":null,"parent_id":null,"role":"{}","timestamp":"2025-01-01T00:00:0{}+00:00","turn_index":null,"type":"message"}})"
        "\n",
        text, i, i % 2 == 0 ? "user" : "assistant", i % 10);
  }
  return out;
}

// A store with the agent's own session and `count` more made as the agent keeps them:
// a rollout file, an index line and a thread row each.
std::vector<std::string> fill_store(const TempHome& home, int count, bool with_database) {
  home.write(fs::path(".codex/sessions/2026/12/21") / kFixtureRollout,
             fixture(fs::path("codex") / kFixtureRollout));
  std::string index = fixture("codex/session_index.jsonl");
  std::string schema = fixture("codex/state_5.schema.sql");
  const std::string skip = "CREATE TABLE sqlite_sequence(name,seq);\n";
  if (const auto at = schema.find(skip); at != std::string::npos) schema.erase(at, skip.size());
  std::string sql = schema + fixture("codex/threads-row.sql") + "BEGIN;";
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("019b0000-0000-7000-8000-{:012}", i);
    ids.push_back(id);
    home.write(
        fmt::format(".codex/sessions/2026/03/14/rollout-2026-03-14T09-26-53-{}.jsonl", id),
        fmt::format(
            R"({{"payload":{{"cwd":"/p","id":"{}"}},"timestamp":"2026-03-14T09:26:53Z","type":"session_meta"}})"
            "\n",
            id));
    index += fmt::format(R"({{"id":"{}","thread_name":"before {}","updated_at":"2026-03-14T09:26:53Z"}})"
                         "\n",
                         id, i);
    sql += fmt::format(
        "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
        "sandbox_policy, approval_mode) VALUES ('{}', '', 1, 1, 'cli', 'openai', '/p', 'before {}', '{{}}', "
        "'never');",
        id, i);
  }
  home.write(".codex/session_index.jsonl", index);
  if (with_database) run_sql(home.path() / ".codex/state_5.sqlite", sql + "COMMIT;");
  return ids;
}

// 50 copies of trovane at once on one store: 20 imports, 15 renames and 15 removals of
// sessions already there, over three rounds, one of them in a store without a database
// (where only the folder lock keeps the index writers apart). What reported success is
// all there; what was removed is all gone; the sessions nobody touched are as they were.
TEST(CodexStore, FiftyParallelWritersLoseNothing) {
  constexpr int kImports = 20;
  constexpr int kRenames = 15;
  constexpr int kRemoves = 15;
  for (int round = 0; round < 3; ++round) {
    TempHome home;
    const bool with_database = round != 1;
    const std::vector<std::string> ids = fill_store(home, kRenames + kRemoves + 5, with_database);
    home.write("in.vintu", vintu("Parallel import", "hello", 2));
    fs::create_directories(home.path() / "work");
    const fs::path codex = home.path() / ".codex";
    const auto rows_before = thread_rows(codex / "state_5.sqlite");
    const std::string fixture_line = fixture("codex/session_index.jsonl");

    std::vector<Child> imports, renames, removes;
    for (int i = 0; i < kImports + kRenames + kRemoves; ++i) {
      if (i % 10 < 4) {
        imports.push_back(start(
            home, {"import", "codex", (home.path() / "in.vintu").string(), "-t", (home.path() / "work").string()},
            "i" + std::to_string(i)));
      } else if (i % 10 < 7) {
        const std::size_t n = renames.size();
        renames.push_back(
            start(home, {"rename", "codex", ids[n], "after " + std::to_string(n)}, "n" + std::to_string(i)));
      } else {
        const std::size_t n = removes.size();
        removes.push_back(start(home, {"remove", "codex", ids[kRenames + n]}, "r" + std::to_string(i)));
      }
    }
    ASSERT_EQ(imports.size(), std::size_t{kImports});
    std::vector<std::string> imported;
    for (const Child& c : imports) {
      ASSERT_EQ(finished(c), 0) << read_all(c.err);
      const std::string out = read_all(c.out);
      const std::string head = "Imported session into Codex (OpenAI): ";
      ASSERT_TRUE(out.starts_with(head)) << out;
      imported.push_back(out.substr(head.size(), 36));
    }
    for (const Child& c : renames) EXPECT_EQ(finished(c), 0) << read_all(c.err);
    for (const Child& c : removes) EXPECT_EQ(finished(c), 0) << read_all(c.err);

    const std::string index = read_all(codex / "session_index.jsonl");
    const auto names = index_names(index);
    const auto rows = thread_rows(codex / "state_5.sqlite");
    const std::string work = (home.path() / "work").string();
    for (const std::string& id : imported) {
      EXPECT_EQ(names.count(id) == 1 ? names.at(id) : "", "Parallel import") << id;
      if (with_database) {
        EXPECT_EQ(rows.count(id) == 1 ? rows.at(id) : "", "Parallel import|" + work) << id;
      }
      EXPECT_FALSE(thread_rollout(codex, id).empty()) << id;
    }
    for (int n = 0; n < kRenames; ++n) {
      EXPECT_EQ(names.at(ids[n]), "after " + std::to_string(n));
      if (with_database) {
        EXPECT_EQ(rows.at(ids[n]), "after " + std::to_string(n) + "|/p");
      }
    }
    for (int n = 0; n < kRemoves; ++n) {
      const std::string& id = ids[kRenames + n];
      EXPECT_EQ(names.count(id), 0u) << id;
      EXPECT_EQ(rows.count(id), 0u) << id;
      EXPECT_FALSE(
          fs::exists(codex / fmt::format("sessions/2026/03/14/rollout-2026-03-14T09-26-53-{}.jsonl", id)));
    }
    // Untouched: the agent's own session and the last five made ones, line, row and file.
    EXPECT_EQ(index.substr(0, fixture_line.size()), fixture_line);
    EXPECT_EQ(read_all(codex / "sessions/2026/12/21" / kFixtureRollout),
              fixture(fs::path("codex") / kFixtureRollout));
    for (std::size_t n = kRenames + kRemoves; n < ids.size(); ++n) {
      EXPECT_EQ(names.at(ids[n]), "before " + std::to_string(n));
    }
    // Nothing else: every index id is one of the above, and so is every row.
    EXPECT_EQ(names.size(), 1 + ids.size() - kRemoves + kImports);
    if (with_database) {
      EXPECT_EQ(rows.at(kFixtureId), rows_before.at(kFixtureId));
      for (std::size_t n = kRenames + kRemoves; n < ids.size(); ++n)
        EXPECT_EQ(rows.at(ids[n]), rows_before.at(ids[n]));
      EXPECT_EQ(rows.size(), names.size());
    }
    EXPECT_EQ(temporaries(codex), std::vector<std::string>{});
  }
}

// SIGTERM while a large import is under way: the hidden temporary rollout, holding the
// whole conversation, goes with the process, and nothing of the session is left. The
// test holds the store's lock, so the import is caught with its file complete.
TEST(CodexStore, SigtermDuringALargeImportLeavesNoTemporaryFile) {
  TempHome home;
  fs::create_directories(home.path() / ".codex");
  fs::create_directories(home.path() / "work");
  {
    std::ofstream out(home.path() / "big.vintu", std::ios::binary);
    out << vintu("Big", std::string(1 << 20, 'x'), 64);
  }
  const int lock = ::open((home.path() / ".codex").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const Child child =
      start(home, {"import", "codex", (home.path() / "big.vintu").string(), "-t", (home.path() / "work").string()},
            "big");
  ASSERT_GT(child.pid, 0);
  bool seen = false;
  for (int i = 0; i < 60000 && !seen; ++i) {
    seen = !temporaries(home.path() / ".codex").empty();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the import never started writing";
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(finished(child), 128 + SIGTERM) << read_all(child.err);
  ::close(lock);
  EXPECT_EQ(temporaries(home.path() / ".codex"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home.path() / ".codex/session_index.jsonl"));
  for (const auto& e : fs::recursive_directory_iterator(home.path() / ".codex")) {
    EXPECT_FALSE(e.is_regular_file()) << e.path();
  }
}

// Through the command line: a session index that links to nothing lists like no index
// (every agent still listed), and the tail of a real id names nothing to remove or
// rename.
TEST(CodexStore, ADanglingIndexListsAndATailIdIsNotFound) {
  TempHome home;
  home.write(fs::path(".codex/sessions/2026/12/21") / kFixtureRollout,
             fixture(fs::path("codex") / kFixtureRollout));
  fs::create_symlink(home.path() / ".codex/gone.jsonl", home.path() / ".codex/session_index.jsonl");
  RunResult listed = home.run({"list", "--all"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  RunResult removed = home.run({"remove", "codex", "da85452801e2"});
  EXPECT_EQ(removed.exit_code, 1);
  EXPECT_EQ(removed.err, "Error: Codex session not found: da85452801e2\n");
  RunResult renamed = home.run({"rename", "codex", "af5f-da85452801e2", "X"});
  EXPECT_EQ(renamed.exit_code, 1);
  EXPECT_EQ(renamed.err, "Error: Codex session index not found\n");
  EXPECT_EQ(read_all(home.path() / ".codex/sessions/2026/12/21" / kFixtureRollout),
            fixture(fs::path("codex") / kFixtureRollout));
  EXPECT_TRUE(fs::is_symlink(home.path() / ".codex/session_index.jsonl"));
  EXPECT_FALSE(fs::exists(home.path() / ".codex/gone.jsonl"));
}

}  // namespace
}  // namespace trovane::e2e
