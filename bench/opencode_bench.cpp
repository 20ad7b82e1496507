// OpenCode provider figures, Release build: listing 1,000 against 5,000 database sessions,
// and importing one session of 20,000 messages x 3 blocks against the sqlite3 shell
// running the same INSERT statements from a .sql file in one transaction.
//
// Each pair runs in turn (A B A B ...) in this one process, on fresh copies of the same
// database; every figure is the median of the rounds with min and max. The stores live
// in a temporary folder, removed at the end (TROVANE_BENCH_KEEP=1 keeps it).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "platform/system.hpp"
#include "providers/opencode/conversion.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trovane;

// Seeds SQLite databases from the fixture schema, then times the provider on them by pointing HOME
// at a different folder before each measured call. Listing reuses two stores built once, while
// each import round gets its own copy of an empty template and the shell gets another. Samples go
// into paired vectors where one index means one round, so ratios are taken round by round before
// their median. The exit code is 0 when both medians are within their limits, 1 when one is not,
// and 2 when a checked step fails.
constexpr int kRounds = 5;
constexpr int kMessages = 20000;

// A file that cannot be opened gives an empty string. For the schema this surfaces in make_db,
// where the first INSERT finds no table and exec ends the process.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends the process on any SQL error, so callers need no checks of their own.
void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    std::exit(2);
  }
}

// A database with the agent's schema and `sessions` session rows (with one message and
// one part each, as the agent leaves them).
void make_db(const fs::path& path, const std::string& schema, int sessions) {
  // SQLite can create the database file but not the folders above it.
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  exec(db, schema);
  // Written even when `sessions` is 0, because the shell script's session row also names project
  // 'p'.
  exec(db,
       "INSERT INTO project (id, worktree, vcs, time_created, time_updated, sandboxes) "
       "VALUES ('p', '/work/p', 'git', 1, 1, '[]')");
  // Without one transaction around the loop, each INSERT would commit separately: 15,000 commits
  // for 5,000 sessions.
  exec(db, "BEGIN");
  for (int i = 0; i < sessions; ++i) {
    // Adding 1000000 keeps the number at seven digits, so ids sort as text in creation order: i =
    // 12 gives ses_1000012.
    const std::string id = "ses_" + std::to_string(1000000 + i);
    // Sessions spread over 50 directories (number 73 lands in /work/p/23), and the update time is
    // never before the creation time: for i = 3 they end in 021 and 003.
    exec(db,
         "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) "
         "VALUES ('" +
             id + "', 'p', 'calm-river', '/work/p/" + std::to_string(i % 50) + "', 'Session number " +
             std::to_string(i) + " about the parser', '1.19.5', " + std::to_string(1700000000000 + i) + ", " +
             std::to_string(1700000000000 + 7 * i) + ")");
    exec(db, "INSERT INTO message VALUES ('msg_" + id + "', '" + id + "', 1, 1, '{\"role\":\"user\"}')");
    exec(db, "INSERT INTO part VALUES ('prt_" + id + "', 'msg_" + id + "', '" + id +
                 "', 1, 1, '{\"type\":\"text\",\"text\":\"hello\"}')");
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Stats {
  double median, min, max;
};
// Takes a copy, so sorting leaves the caller's samples in round order, which the ratios depend on.
// The input must not be empty. An even count takes the upper middle value: of ten samples, the
// sixth smallest.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

TrovaneSession big_session() {
  TrovaneSession s;
  s.session.id = "bench";
  s.session.title = "A long session";
  for (int i = 0; i < kMessages; ++i) {
    TrovaneMessage m;
    m.id = "m" + std::to_string(i);
    m.role = i % 2 == 0 ? Role::User : Role::Assistant;
    // Messages are one second apart, so their times rise strictly with the index.
    m.timestamp = DateTime::from_unix_millis(1600000000000 + 1000LL * i);
    const std::string n = std::to_string(i);
    // The quotes, tab and newline make the JSON writer escape text, as real messages would.
    m.content = {ContentBlock::Text{"First paragraph of message " + n + ": the parser returns an error."},
                 ContentBlock::Thinking{"Thinking about step " + n + " and what \"x\" means here.", std::nullopt},
                 ContentBlock::Text{"Last paragraph of message " + n + " with a tab\tand a line\nbreak."}};
    if (i % 2 == 1) {
      m.metadata = MessageMetadata{};
      m.metadata->model = "claude-sonnet-4-5";
      m.metadata->usage = TokenUsage{100, 200, 300};
      m.metadata->extra = json::Value::object();
    }
    s.messages.push_back(std::move(m));
  }
  return s;
}

// Makes an SQL string literal by doubling single quotes: it's becomes 'it''s'. Backslashes pass
// through unchanged, since SQLite gives them no meaning and the JSON escapes must survive.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The INSERT statements the import runs for `session`, as one transaction of SQL text.
std::string insert_script(const TrovaneSession& session, const std::string& dir) {
  // One counter serves all prefixes, so numbers never repeat within a script, whatever kind of id
  // is asked for.
  int counter = 0;
  opencode::IdSource ids = [&](std::string_view prefix) {
    return std::string(prefix) + "_" + std::to_string(++counter);
  };
  const std::string sid = "ses_shell";
  // Conversion happens here, outside any timing. The shell's figure therefore covers running
  // finished SQL, while the provider's import starts from the session itself.
  const auto converted = opencode::convert_messages(session.messages, sid, dir, ids);
  std::string sql = "PRAGMA foreign_keys = ON;\nBEGIN DEFERRED;\n";
  sql +=
      "INSERT INTO session (id, project_id, slug, directory, title, version, time_created, time_updated) VALUES "
      "(" +
      quoted(sid) + ", 'p', 'calm-river', " + quoted(dir) +
      ", 'A long session', '1.3.17', '1700000000000', "
      "'1700000000000');\n";
  // Messages go before parts because each part names its message's id.
  for (const auto& m : converted.messages) {
    const std::string t = quoted(std::to_string(m.time));
    // The keys listed for data_text are those with columns of their own; parts add messageID for
    // the same reason.
    sql += "INSERT INTO message (id, session_id, time_created, time_updated, data) VALUES (" + quoted(m.id) +
           ", " + quoted(sid) + ", " + t + ", " + t + ", " +
           quoted(opencode::data_text(m.object, {"id", "sessionID"})) + ");\n";
  }
  for (const auto& p : converted.parts) {
    const std::string t = quoted(std::to_string(p.time));
    sql += "INSERT INTO part (id, message_id, session_id, time_created, time_updated, data) VALUES (" +
           quoted(p.id) + ", " + quoted(p.message_id) + ", " + quoted(sid) + ", " + t + ", " + t + ", " +
           quoted(opencode::data_text(p.object, {"id", "messageID", "sessionID"})) + ");\n";
  }
  return sql + "COMMIT;\n";
}

// The time covers process start, reading the script and the commit, because the clock stops only
// after waitpid returns.
double run_shell(const fs::path& db, const fs::path& script) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The script becomes the child's standard input, which stays open across exec. With -bail the
    // shell stops at the first failed statement with a non-zero status, which the parent checks.
    // _exit keeps the child from flushing stdio buffers inherited from the parent.
    if (!std::freopen(script.c_str(), "r", stdin)) ::_exit(126);
    ::execlp("sqlite3", "sqlite3", "-bail", db.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sqlite3 shell failed\n");
    std::exit(2);
  }
  return took;
}

}  // namespace

int main() {
  const std::string schema = read_file(fs::path(TROVANE_FIXTURES_DIR) / "opencode" / "opencode.schema.sql");
  std::string pattern = (fs::temp_directory_path() / "trovane-opencode-bench-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `root` can be taken from `pattern` only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  // One provider serves every round, so the benchmark relies on HOME being looked up at each call.
  const opencode::OpenCodeProvider provider;

  // ---- listing
  const fs::path small_home = root / "small";
  const fs::path large_home = root / "large";
  make_db(small_home / ".local/share/opencode/opencode.db", schema, 1000);
  make_db(large_home / ".local/share/opencode/opencode.db", schema, 5000);
  std::vector<double> small_times, large_times;
  // Ten samples per size, small then large in each round.
  for (int round = 0; round < kRounds * 2; ++round) {
    for (const bool large : {false, true}) {
      ::setenv("HOME", (large ? large_home : small_home).c_str(), 1);
      const auto start = std::chrono::steady_clock::now();
      const auto rows = provider.list_sessions();
      const double took = seconds_since(start);
      // The row count also proves that the intended store was read, not the one from the previous
      // HOME.
      if (!rows || rows->size() != (large ? 5000u : 1000u)) return 2;
      (large ? large_times : small_times).push_back(took);
    }
  }

  // ---- import
  const TrovaneSession session = big_session();
  const fs::path template_db = root / "template.db";
  // No sessions: just the schema and the project row, as the common start for both importers.
  make_db(template_db, schema, 0);
  const fs::path target = root / "target";
  fs::create_directories(target);
  const fs::path script = root / "inserts.sql";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before a shell reads it.
  std::ofstream(script, std::ios::binary) << insert_script(session, platform::path_text(target));
  std::vector<double> import_times, shell_times;
  for (int round = 0; round < kRounds; ++round) {
    // A new home per round keeps earlier imports from growing the store being timed.
    const fs::path home = root / ("import" + std::to_string(round));
    const fs::path db = home / ".local/share/opencode/opencode.db";
    fs::create_directories(db.parent_path());
    fs::copy_file(template_db, db);
    ::setenv("HOME", home.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto id = provider.import_session(session, target);
    import_times.push_back(seconds_since(start));
    if (!id) {
      std::fprintf(stderr, "import failed: %s\n", id.error().render().c_str());
      return 2;
    }
    const fs::path shell_db = root / ("shell" + std::to_string(round) + ".db");
    fs::copy_file(template_db, shell_db);
    shell_times.push_back(run_shell(shell_db, script));
    fs::remove_all(home);
  }

  const Stats s1 = stats(small_times), s5 = stats(large_times);
  const Stats imp = stats(import_times), sh = stats(shell_times);
  std::vector<double> list_ratios, import_ratios;
  // Both vectors were filled in the same rounds, so index i compares neighbours in time: 2 ms
  // against 9 ms gives 4.5.
  for (std::size_t i = 0; i < small_times.size(); ++i) list_ratios.push_back(large_times[i] / small_times[i]);
  for (std::size_t i = 0; i < import_times.size(); ++i) import_ratios.push_back(import_times[i] / shell_times[i]);
  const Stats lr = stats(list_ratios), ir = stats(import_ratios);
  std::printf(
      "list_sessions, %d rounds: 1,000 sessions median %.2f ms (min %.2f, max %.2f); "
      "5,000 sessions median %.2f ms (min %.2f, max %.2f)\n",
      kRounds * 2, s1.median * 1e3, s1.min * 1e3, s1.max * 1e3, s5.median * 1e3, s5.min * 1e3, s5.max * 1e3);
  // Five times the sessions makes 5.00 the linear result, so the limit leaves a fifth on top.
  std::printf("  5,000 / 1,000 per round: median %.2f (min %.2f, max %.2f), limit 6.00 %s\n", lr.median, lr.min,
              lr.max, lr.median <= 6.0 ? "OK" : "FAIL");
  std::printf(
      "import of %d messages x 3 blocks, %d rounds: median %.3f s (min %.3f, max %.3f); "
      "sqlite3 shell, same INSERTs in one transaction: median %.3f s (min %.3f, max %.3f)\n",
      kMessages, kRounds, imp.median, imp.min, imp.max, sh.median, sh.min, sh.max);
  std::printf("  import / shell per round: median %.2f (min %.2f, max %.2f), limit 2.00 %s\n", ir.median, ir.min,
              ir.max, ir.median <= 2.0 ? "OK" : "FAIL");

  // Only the variable's presence counts, so even the value 0 keeps the folder.
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(root);
  // These limits repeat those in the printed lines above; change them together.
  return lr.median <= 6.0 && ir.median <= 2.0 ? 0 : 1;
}
