// The OpenCode store stays whole through the real binary: remove, rename and import with
// each of their steps failing in turn leave every row and file as it was, and many
// processes importing, renaming and removing at once lose nothing and invent nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "opencode_test_store.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
constexpr const char* kAgentProject = "2b9ce9e33e73667a9049ae9f19c1a6cfac49c027";

const std::string kVintu =
    R"({"_trovane":{"converted_at":"2025-01-02T03:04:05Z","converted_from":"codex","source_provider":"codex","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"},"session":{"id":"s","title":"From elsewhere"},"type":"meta"})"
    "\n"
    R"({"content":{"blocks":[{"text":"list the files","type":"text"}]},"id":"m1","metadata":null,"parent_id":null,"role":"user","timestamp":"2025-01-02T03:04:05+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"text":"Only a.txt is there.","type":"text"}]},"id":"m2","metadata":null,"parent_id":"m1","role":"assistant","timestamp":"2025-01-02T03:04:10+00:00","turn_index":null,"type":"message"})"
    "\n";

fs::path data_dir(const TempHome& home) {
  return opencode_db(home).parent_path();
}

// The recorded session in the agent's schema (or, without a database, its storage files
// alone), its storage files (the session file padded so that it is larger than the
// database's journal), an interchange file to import and a target folder for it.
void make_store(const TempHome& home, bool with_database) {
  if (with_database) make_opencode_store(home, true);
  const std::string id = kOpenCodeId;
  home.write(".local/share/opencode/storage/session/" + std::string(kAgentProject) + "/" + id + ".json",
             R"({"id":")" + id + R"(","title":"Fake title","time":{"created":1,"updated":2},"pad":")" +
                 std::string(96 * 1024, 'x') + "\"}");
  home.write(".local/share/opencode/storage/message/" + id + "/msg_1.json", R"({"id":"msg_1"})");
  home.write(".local/share/opencode/storage/part/msg_1/prt_1.json", R"({"sessionID":")" + id + "\"}");
  home.write("in.vintu", kVintu);
  fs::create_directories(home.path() / "proj");
}

// Every row of every table, and every other file below HOME byte for byte (the
// database's own files are compared by their rows).
std::map<std::string, std::string> store_state(const TempHome& home) {
  std::map<std::string, std::string> state;
  for (const std::string& table :
       opencode_rows(opencode_db(home), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string rows;
    for (const std::string& row : opencode_rows(opencode_db(home), "SELECT * FROM \"" + table + "\" ORDER BY 1"))
      rows += row + "\n";
    state["table " + table] = rows;
  }
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("opencode.db") || name == "stdout.txt" || name == "stderr.txt") continue;
    const std::string relative = fs::relative(entry.path(), home.path()).string();
    state["file " + relative] = entry.is_regular_file() ? home.read(relative) : "<folder>";
  }
  return state;
}

// Another connection holding the database: locked for writing, or reading it so that
// no writer can commit.
class Holder {
 public:
  Holder(const fs::path& db_path, const char* sql) {
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
  }
  ~Holder() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// The whole HOME handed to the other user, for the cases in which permissions must bind.
void give_to_other_user(const TempHome& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chown(home.path().c_str(), kOtherUser, kOtherUser), 0);
}

struct Failure {
  const char* name;
  // Sets the failure up; what it returns is held until the run has ended.
  std::function<std::shared_ptr<void>(const TempHome&, Launch&)> apply;
};

const Failure kLocked{"locked", [](const TempHome& home, Launch&) -> std::shared_ptr<void> {
                        return std::make_shared<Holder>(opencode_db(home), "BEGIN EXCLUSIVE");
                      }};
// A reader holds the database to the end: a writer's commit cannot take it.
const Failure kReadMeanwhile{"read meanwhile", [](const TempHome& home, Launch&) -> std::shared_ptr<void> {
                               return std::make_shared<Holder>(opencode_db(home),
                                                               "BEGIN; SELECT count(*) FROM session");
                             }};
// The data folder, where the database's journal is made, cannot be written.
const Failure kReadOnlyFolder{"read-only folder",
                              [](const TempHome& home, Launch& launch) -> std::shared_ptr<void> {
                                give_to_other_user(home);
                                ::chmod(data_dir(home).c_str(), 0555);
                                launch.user = kOtherUser;
                                return nullptr;
                              }};
// The folder of the session file, which renaming replaces, cannot be written.
const Failure kReadOnlySessionFolder{
    "read-only session folder", [](const TempHome& home, Launch& launch) -> std::shared_ptr<void> {
      give_to_other_user(home);
      ::chmod((data_dir(home) / "storage" / "session" / kAgentProject).c_str(), 0555);
      launch.user = kOtherUser;
      return nullptr;
    }};
// No more than the error message fits (the limit binds the files standard output and
// error go to as well); or the database's journal fits but the session file does not.
const Failure kFullDisk{"full disk", [](const TempHome&, Launch& launch) -> std::shared_ptr<void> {
                          launch.file_size_limit = 512;
                          return nullptr;
                        }};
const Failure kFullDiskAtTheFile{"full disk at the session file",
                                 [](const TempHome&, Launch& launch) -> std::shared_ptr<void> {
                                   launch.file_size_limit = 48 * 1024;
                                   return nullptr;
                                 }};

// Each operation with each step failing in turn, all run at once (each in its own HOME),
// so that the busy time-outs of the locked cases pass together.
TEST(OpenCodeStore, EveryFailedStepLeavesTheStoreAsItWas) {
  struct Case {
    std::vector<std::string> args;  // a leading "@" stands for HOME
    const Failure& failure;
    std::string err;
    bool database = true;
  };
  const std::string id = kOpenCodeId;
  const std::vector<std::string> remove{"remove", "opencode", id};
  const std::vector<std::string> rename{"rename", "opencode", id, "New title"};
  const std::vector<std::string> import{"import", "opencode", "@/in.vintu", "-t", "@/proj"};
  const std::vector<std::string> exporting{"export", "opencode", id, "-o", "@/out"};
  const std::vector<std::string> switching{"switch", "--opencode2claude", "-s", id, "-t", "@/proj"};
  const std::string write_failed = "Error: Failed to write to OpenCode SQLite database: ";
  const Case cases[] = {
      {remove, kLocked, "Error: database is locked\n"},
      {rename, kLocked, "Error: database is locked\n"},
      {import, kLocked, write_failed + "database is locked\n"},
      {exporting, kLocked, "Error: database is locked\n"},
      {switching, kLocked, "Error: database is locked\n"},
      {remove, kReadMeanwhile, "Error: database is locked\n"},
      {rename, kReadMeanwhile, "Error: database is locked\n"},
      {import, kReadMeanwhile, write_failed + "database is locked\n"},
      {remove, kReadOnlyFolder, "Error: attempt to write a readonly database\n"},
      {rename, kReadOnlyFolder, "Error: attempt to write a readonly database\n"},
      {import, kReadOnlyFolder, write_failed + "attempt to write a readonly database\n"},
      {rename, kReadOnlySessionFolder, "Error: Permission denied (os error 13)\n"},
      {remove, kFullDisk, "Error: disk I/O error\n"},
      {rename, kFullDisk, "Error: disk I/O error\n"},
      {import, kFullDisk, write_failed + "disk I/O error\n"},
      {rename, kFullDiskAtTheFile, "Error: File too large (os error 27)\n"},
      // Without a database the session file is the session.
      {remove, kReadOnlySessionFolder, "Error: Permission denied (os error 13)\n", false},
      {rename, kReadOnlySessionFolder, "Error: Permission denied (os error 13)\n", false},
      {rename, kFullDiskAtTheFile, "Error: File too large (os error 27)\n", false},
  };
  struct Run {
    const Case* c;
    std::unique_ptr<TempHome> home;
    std::map<std::string, std::string> before;
    std::shared_ptr<void> held;
    pid_t pid = -1;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run run{&c, std::make_unique<TempHome>()};
    make_store(*run.home, c.database);
    run.before = store_state(*run.home);
    Launch launch;
    for (std::string arg : c.args) {
      if (arg.starts_with("@")) arg = run.home->path().string() + arg.substr(1);
      launch.args.push_back(arg);
    }
    run.held = c.failure.apply(*run.home, launch);
    run.pid = spawn(*run.home, launch);
    runs.push_back(std::move(run));
  }
  for (Run& run : runs) {
    const int ended = wait_for(run.pid);
    run.held.reset();
    SCOPED_TRACE(run.c->args[0] + " / " + run.c->failure.name + (run.c->database ? "" : " / files only"));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(run.home->read("stderr.txt"), run.c->err);
    EXPECT_EQ(run.home->read("stdout.txt"), "");
    EXPECT_EQ(store_state(*run.home), run.before);
  }
}

std::string pre_id(int n) {
  return "ses_pre_" + std::to_string(100 + n).substr(1);
}

// The rows of a query as a set, for comparing tables whatever their order.
std::set<std::string> row_set(const TempHome& home, const std::string& sql) {
  const std::vector<std::string> rows = opencode_rows(opencode_db(home), sql);
  return {rows.begin(), rows.end()};
}

std::string quoted_list(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "'" : ",'") + id + "'";
  return out;
}

// Fifty processes on one store at once: imports into a folder that has no project row
// yet, renames and removes of other sessions. Every one succeeds and is in the tables;
// nothing else changes. Run a few times, each on a fresh store.
TEST(OpenCodeStore, FiftyProcessesAtOnceLoseNothing) {
  constexpr int kImports = 20;
  constexpr int kRenames = 15;
  constexpr int kRemoves = 15;
  constexpr int kUntouched = 5;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TempHome home;
    make_opencode_store(home, true);
    std::string sql;
    for (int n = 0; n < kRenames + kRemoves + kUntouched; ++n) {
      const std::string id = pre_id(n);
      const std::string m = "msg_" + id.substr(4);
      sql +=
          "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
          "VALUES ('" +
          id + "', '" + kAgentProject +
          "', 's', '/w', 'T', '1', 1, 1);"
          "INSERT INTO message VALUES ('" +
          m + "', '" + id +
          "', 1, 1, '{\"role\":\"user\"}');"
          "INSERT INTO part VALUES ('prt_" +
          id.substr(4) + "', '" + m + "', '" + id + "', 1, 1, '{\"type\":\"text\",\"text\":\"t\"}');";
    }
    opencode_exec(opencode_db(home), sql);
    home.write("in.vintu", kVintu);
    fs::create_directories(home.path() / "proj");

    std::vector<std::string> renamed, removed, untouched{kOpenCodeId};
    for (int n = 0; n < kRenames; ++n) renamed.push_back(pre_id(n));
    for (int n = kRenames; n < kRenames + kRemoves; ++n) removed.push_back(pre_id(n));
    for (int n = kRenames + kRemoves; n < kRenames + kRemoves + kUntouched; ++n) untouched.push_back(pre_id(n));
    const std::string kept = quoted_list(untouched);
    const auto sessions_before = row_set(home, "SELECT * FROM session WHERE id IN (" + kept + ")");
    const auto messages_before = row_set(home, "SELECT * FROM message WHERE session_id IN (" + kept + ")");
    const auto parts_before = row_set(home, "SELECT * FROM part WHERE session_id IN (" + kept + ")");
    const auto projects_before = row_set(home, "SELECT * FROM project");

    std::vector<std::vector<std::string>> commands;
    for (int n = 0; n < kImports; ++n) {
      commands.push_back(
          {"import", "opencode", (home.path() / "in.vintu").string(), "-t", (home.path() / "proj").string()});
    }
    for (int n = 0; n < kRenames; ++n)
      commands.push_back({"rename", "opencode", renamed[n], "Title " + renamed[n]});
    for (const std::string& id : removed) commands.push_back({"remove", "opencode", id});
    std::vector<pid_t> pids;
    for (std::size_t n = 0; n < commands.size(); ++n) {
      const fs::path out = home.path() / ("run" + std::to_string(n) + ".out");
      pids.push_back(spawn(
          home, Launch{commands[n], std::nullopt, std::nullopt, out, fs::path(out).replace_extension(".err")}));
    }
    std::vector<std::string> imported;
    for (std::size_t n = 0; n < pids.size(); ++n) {
      const int ended = wait_for(pids[n]);
      const std::string out = home.read("run" + std::to_string(n) + ".out");
      ASSERT_EQ(ended, 0) << commands[n][0] << ": " << home.read("run" + std::to_string(n) + ".err");
      const std::string head = "Imported session into OpenCode: ";
      if (out.starts_with(head)) imported.push_back(out.substr(head.size(), out.find('\n') - head.size()));
    }
    ASSERT_EQ(imported.size(), static_cast<std::size_t>(kImports));

    std::set<std::string> expected_ids(untouched.begin(), untouched.end());
    expected_ids.insert(renamed.begin(), renamed.end());
    expected_ids.insert(imported.begin(), imported.end());
    EXPECT_EQ(row_set(home, "SELECT id FROM session"), expected_ids);
    for (const std::string& id : imported) {
      EXPECT_EQ(opencode_rows(opencode_db(home),
                              "SELECT project_id, title, (SELECT count(*) FROM message WHERE session_id = s.id), "
                              "(SELECT count(*) FROM part WHERE session_id = s.id) FROM session s WHERE id = '" +
                                  id + "'"),
                std::vector<std::string>{"global|From elsewhere|2|2"});
    }
    for (const std::string& id : renamed) {
      EXPECT_EQ(opencode_rows(opencode_db(home), "SELECT title FROM session WHERE id = '" + id + "'"),
                std::vector<std::string>{"Title " + id});
    }
    EXPECT_EQ(opencode_rows(opencode_db(home), "SELECT count(*) FROM message WHERE session_id IN (" +
                                                   quoted_list(removed) +
                                                   ") OR session_id NOT IN (SELECT id FROM session)"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(opencode_rows(opencode_db(home),
                            "SELECT count(*) FROM part WHERE session_id NOT IN (SELECT id FROM session)"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(row_set(home, "SELECT * FROM session WHERE id IN (" + kept + ")"), sessions_before);
    EXPECT_EQ(row_set(home, "SELECT * FROM message WHERE session_id IN (" + kept + ")"), messages_before);
    EXPECT_EQ(row_set(home, "SELECT * FROM part WHERE session_id IN (" + kept + ")"), parts_before);
    auto projects = row_set(home, "SELECT * FROM project WHERE id != 'global'");
    EXPECT_EQ(projects, projects_before);
    EXPECT_EQ(opencode_rows(opencode_db(home), "SELECT count(*) FROM project WHERE id = 'global'"),
              std::vector<std::string>{"1"});
  }
}

}  // namespace
}  // namespace trovane::e2e
