// Runs the real trovane binary over generated Codex stores: `list --all --codex` over
// 1,000 and over 5,000 sessions (index, thread table and rollout files in dated
// folders), and `export` of one 200 MB rollout against `jq -c .` on that file.
//
// Each comparison runs its two sides in turn (A B A B ...), one pair after another; a
// ratio is taken per pair and reported as median, min and max. Times are wall time
// around fork/exec/wait4 of the child, memory the child's peak resident size from
// wait4. The stores live in a temporary folder (TROVANE_BENCH_KEEP=1 keeps it).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// This is 200 * 1,048,576 = 209,715,200 bytes. It bounds the records after the session_meta line,
// and the loop that uses it tests before each record, so the rollout ends up larger by that first
// line and part of the last record.
constexpr std::size_t kExportBytes = std::size_t{200} << 20;

// One finished child. `ok` is true only for a normal exit with status 0, so a child ended by a
// signal counts as failed, as do the codes 126 and 127 that run_child uses for its own failures.
struct ChildRun {
  double seconds = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

// Runs `argv` to its end with HOME set to `home` and `cwd` as its folder. Both are changed after
// the fork, so the bench's own environment and folder stay as they were. The clock starts before
// the fork, which makes process start and exit part of the measured time.
ChildRun run_child(const std::vector<std::string>& argv, const fs::path& home, const fs::path& cwd) {
  ChildRun out;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    // From here to exec, failures must leave through _exit: a plain return would let the child
    // carry on as a second copy of the bench.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    // execvp wants a null-terminated array of char pointers. They point into the strings of
    // `argv`, which stay alive until exec replaces the process.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB, which is why main divides by 1024 to get MiB.
  out.max_rss_kib = usage.ru_maxrss;
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Pads to two digits for dates and times: 7 gives "07", 12 gives "12". It expects 0 to 99.
std::string two(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

// The same n gives the same id on each run, and different n differ in the first group. For n = 5
// the last group is 5 * 7919 = 39595, so the id is 00000005-0000-4000-8000-000000009aab. The text
// takes 36 characters plus the terminator. The product is an int, so n must stay at or below
// 271,181.
std::string uuid_for(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n * 7919);
  return buf;
}

// Ends the process with status 2 on an SQL error. The stores are written in the forked child, so
// main sees this as the writer's exit status and stops before it measures.
void exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sql: %s\n", message ? message : "?");
    std::exit(2);
  }
}

// A store of `count` sessions: every one has a rollout file and a thread row, every
// second one an index line, and every tenth a second index line (a rename).
void write_listing_store(const fs::path& home, int count) {
  const fs::path codex = home / ".codex";
  fs::create_directories(codex);
  std::ofstream index(codex / "session_index.jsonl", std::ios::binary);
  sqlite3* db = nullptr;
  sqlite3_open_v2((codex / "state_5.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // BEGIN opens one transaction around all the inserts, closed by the COMMIT after the loop.
  // Without it SQLite would commit each row on its own, which makes thousands of rows slow to
  // write.
  exec_sql(
      db,
      "CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, created_at INTEGER NOT NULL, "
      "updated_at INTEGER NOT NULL, source TEXT NOT NULL, model_provider TEXT NOT NULL, cwd TEXT NOT NULL, "
      "title TEXT NOT NULL, sandbox_policy TEXT NOT NULL, approval_mode TEXT NOT NULL, tokens_used INTEGER, "
      "has_user_event INTEGER, archived INTEGER, cli_version TEXT, first_user_message TEXT, memory_mode TEXT, "
      "git_branch TEXT, model TEXT, reasoning_effort TEXT, created_at_ms INTEGER, updated_at_ms INTEGER, "
      "preview TEXT NOT NULL DEFAULT '', name TEXT); BEGIN;");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
      "title, sandbox_policy, approval_mode, updated_at_ms) VALUES (?1, ?2, ?3, ?3, 'cli', 'openai', "
      "?4, ?5, '{}', 'never', ?6)",
      -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string id = uuid_for(i);
    // Days stay within 1 to 28, so each date exists in each month. i = 30 gives day 3 and month 2,
    // hence the folder 2026/02/03. The dates repeat after 28 * 12 = 336 sessions, so larger stores
    // put several rollouts in one folder; the id keeps their names apart.
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    const std::string stamp = "2026-" + two(month) + "-" + two(day) + "T09-26-" + two(i % 60);
    const fs::path dir = codex / "sessions" / "2026" / two(month) / two(day);
    fs::create_directories(dir);
    const fs::path rollout = dir / ("rollout-" + stamp + "-" + id + ".jsonl");
    const std::string cwd = "/home/dev/project-" + std::to_string(i % 50);
    // The temporary stream is closed at the end of this statement, so no more than one rollout is
    // open at a time. Here "type" comes after the payload, while write_export_store puts it
    // before.
    std::ofstream(rollout, std::ios::binary)
        << R"({"payload":{"cwd":")" << cwd << R"(","id":")" << id
        << R"(","timestamp":"2026-03-14T09:26:53Z"},"timestamp":"2026-03-14T09:26:53Z","type":"session_meta"})"
           "\n"
        << R"({"payload":{"content":[{"text":"Please look at the parser","type":"input_text"}],"role":"user","type":"message"},"timestamp":"2026-03-14T09:26:54Z","type":"response_item"})"
           "\n";
    const std::string title = "Session number " + std::to_string(i);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, rollout.c_str(), -1, SQLITE_TRANSIENT);
    // Parameter 3 fills both created_at and updated_at. Parameter 6 holds the same moment in
    // milliseconds: i = 2 gives 1773480415 and 1773480415000. The LL there is needed because the
    // product does not fit in 32 bits.
    sqlite3_bind_int64(insert, 3, 1773480413 + i);
    sqlite3_bind_text(insert, 4, cwd.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 6, (1773480413LL + i) * 1000);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound for the next
    // row.
    sqlite3_reset(insert);
    if (i % 2 == 0) {
      index << R"({"id":")" << id << R"(","thread_name":")" << title
            << R"(","updated_at":"2026-03-14T09:26:53.120+00:00"})"
               "\n";
    }
    // Multiples of 10 are even, so a rename always follows a first line for the same id and
    // carries a later updated_at. Session 10 is first "Session number 10", then "Renamed 10". With
    // 1,000 sessions the index has 500 + 100 lines.
    if (i % 10 == 0) {
      index << R"({"id":")" << id << R"(","thread_name":"Renamed )" << i
            << R"(","updated_at":"2026-03-15T09:26:53Z"})"
               "\n";
    }
  }
  // The statement has to go before the database: sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(insert);
  exec_sql(db, "COMMIT;");
  sqlite3_close(db);
}

// Source of filler text. The generator has a fixed seed and moves on with each call, so adding or
// reordering calls changes all the text after them.
class Text {
 public:
  // Appends whole words until at least `bytes` bytes are there, so the result may run over by part
  // of a word and its space, and no UTF-8 character is cut.
  std::string words(std::size_t bytes) {
    // The words are already escaped for a JSON string, since callers paste them between quotes
    // unchanged. "line\\n" puts a backslash and an n into the file, which a JSON parser turns into
    // a line break. A new word with a bare quote or control character would break the line.
    static const char* kWords[] = {"the",   "parser",    "returns", "an",     "error",
                                   "when",  "\\\"x\\\"", "line\\n", "tab\\t", "C:\\\\dir",
                                   "größe", "✓",         "value",   "fixed",  "\\u00e9"};
    std::string out;
    while (out.size() < bytes) {
      out += kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng_)];
      out += ' ';
    }
    return out;
  }

 private:
  std::mt19937_64 rng_{7};
};

// One rollout of about 200 MB with the mix the agent writes: messages, tool calls and
// their outputs, reasoning, turn contexts and events.
std::string write_export_store(const fs::path& home) {
  const std::string id = "0badc0de-0000-4000-8000-000000000001";
  const fs::path codex = home / ".codex";
  const fs::path file = codex / "sessions/2026/12/21" / ("rollout-2026-12-21T22-03-36-" + id + ".jsonl");
  fs::create_directories(file.parent_path());
  std::ofstream(codex / "session_index.jsonl", std::ios::binary)
      << R"({"id":")" << id
      << R"(","thread_name":"Big session","updated_at":"2026-12-21T22:03:36Z"})"
         "\n";
  std::ofstream out(file, std::ios::binary);
  out << R"({"timestamp":"2026-12-21T22:03:36.715Z","type":"session_meta","payload":{"id":")" << id
      << R"(","timestamp":"2026-12-21T22:03:36.575Z","cwd":"/home/dev/proj","originator":"codex-tui","cli_version":"0.177.3","source":"cli","model_provider":"openai","base_instructions":{"text":"You are a coding agent."}}})"
         "\n";
  Text text;
  std::size_t written = 0;
  for (int n = 0; written < kExportBytes; ++n) {
    // Minutes and seconds come from n: 125 gives 22:02:05. At n = 3600 the clock starts again at
    // 22:00:00, so timestamps repeat and only the file order shows the sequence.
    const std::string ts = "2026-12-21T22:" + two(n / 60 % 60) + ":" + two(n % 60) + ".123Z";
    std::string line;
    // Eight record kinds take turns, so the mix stays the same whatever the target size.
    switch (n % 8) {
      case 0:
        line = R"({"timestamp":")" + ts + R"(","type":"turn_context","payload":{"turn_id":"t)" +
               std::to_string(n) + R"(","cwd":"/home/dev/proj","model":"gpt-5.3-codex","summary":")" +
               text.words(400) + R"("}})";
        break;
      case 1:
        line =
            R"({"timestamp":")" + ts +
            R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
            text.words(700) + R"("}]}})";
        break;
      case 2:
        line = R"({"timestamp":")" + ts +
               R"(","type":"response_item","payload":{"type":"reasoning","summary":[],"encrypted_content":")" +
               std::string(1200, 'Q') + R"("}})";
        break;
      case 3:
        line =
            R"({"timestamp":")" + ts +
            R"(","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\": \")" +
            text.words(200) + R"(\"}","call_id":"call_)" + std::to_string(n) + R"("}})";
        break;
      case 4:
        // The output names the call in the record just before it: n = 11 writes call_11, and n =
        // 12 answers call_11. Cases 3 and 4 must stay next to each other for this pairing.
        line = R"({"timestamp":")" + ts +
               R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"call_)" +
               std::to_string(n - 1) + R"(","output":")" + text.words(4000) + R"("}})";
        break;
      case 5:
        line =
            R"({"timestamp":")" + ts +
            R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":11,"output_tokens":5}},"rate_limits":null}})";
        break;
      case 6:
        line =
            R"({"timestamp":")" + ts +
            R"(","type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":")" +
            text.words(1500) + R"(","annotations":[]}]}})";
        break;
      default:
        line = R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"agent_message","message":")" +
               text.words(1500) + R"("}})";
        break;
    }
    out << line << '\n';
    written += line.size() + 1;
  }
  return file.string();
}

struct Spread {
  double median = 0, min = 0, max = 0;
};

// Sorts its own copy, so the caller's order is kept. `v` must not be empty. The middle element is
// the true median for the odd counts used here: index 4 of 9, index 1 of 3. An even count would
// give the upper of the two middle values.
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "trovane-codex-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so `root` may be taken from it only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  const fs::path small = root / "list-1000";
  const fs::path large = root / "list-5000";
  const fs::path big = root / "export";
  std::printf("Building the stores (1,000 and 5,000 sessions, one 200 MB rollout) in %s...\n", root.c_str());
  // A child writes the stores, so this process stays small and fast to fork.
  const pid_t writer = ::fork();
  if (writer == 0) {
    // Each writer closes its files before it returns. That matters because _exit does not flush
    // streams that are still open.
    write_listing_store(small, 1000);
    write_listing_store(large, 5000);
    write_export_store(big);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  fs::path rollout;
  // The path write_export_store returns stays in the child, so the parent looks for the file. The
  // store holds a single rollout, so the last match is the right one.
  for (const auto& e : fs::recursive_directory_iterator(big / ".codex/sessions")) {
    if (e.is_regular_file()) rollout = e.path();
  }
  const double file_mib = static_cast<double>(fs::file_size(rollout)) / (1 << 20);

  bool ok = true;
  std::vector<double> list_ratio, small_ms, large_ms;
  const std::vector<std::string> list = {TROVANE_BINARY, "list", "--all", "--codex"};
  for (int pair = 0; pair < 9; ++pair) {
    const ChildRun a = run_child(list, small, root);
    const ChildRun b = run_child(list, large, root);
    // A failed run still adds its time to the figures, but `ok` stays false from then on and the
    // bench ends with status 1.
    ok = ok && a.ok && b.ok;
    small_ms.push_back(a.seconds * 1e3);
    large_ms.push_back(b.seconds * 1e3);
    // Five times the sessions: 40 ms against 200 ms gives 5.0, which is linear growth. The limit
    // of 6.0 leaves a fifth on top of that.
    list_ratio.push_back(b.seconds / a.seconds);
  }
  std::vector<double> export_ratio, export_s, jq_s;
  long export_peak = 0, jq_peak = 0;
  const std::vector<std::string> exp = {
      TROVANE_BINARY, "export", "codex", "0badc0de-0000-4000-8000-000000000001", "-o", (root / "out").string()};
  // Standard output goes to /dev/null for every child, as in `jq -c . FILE > /dev/null`.
  const std::vector<std::string> jq = {"jq", "-c", ".", rollout.string()};
  for (int pair = 0; pair < 3; ++pair) {
    const ChildRun a = run_child(exp, big, root);
    const ChildRun b = run_child(jq, big, root);
    ok = ok && a.ok && b.ok;
    export_s.push_back(a.seconds);
    jq_s.push_back(b.seconds);
    export_ratio.push_back(a.seconds / b.seconds);
    // Memory is judged by the worst run, not the median.
    export_peak = std::max(export_peak, a.max_rss_kib);
    jq_peak = std::max(jq_peak, b.max_rss_kib);
  }

  const Spread lr = spread(list_ratio), ls = spread(small_ms), ll = spread(large_ms);
  const Spread er = spread(export_ratio), es = spread(export_s), js = spread(jq_s);
  const double peak_mib = static_cast<double>(export_peak) / 1024.0;
  const bool list_ok = lr.median <= 6.0;
  const bool speed_ok = er.median <= 1.0;
  // Both sides are in MiB. A file of 201 MiB allows a peak just below 804 MiB.
  const bool memory_ok = peak_mib < 4 * file_mib;
  std::printf(
      "list --all --codex, 9 pairs: 1,000 sessions %.1f ms (%.1f..%.1f), 5,000 sessions %.1f ms (%.1f..%.1f)\n",
      ls.median, ls.min, ls.max, ll.median, ll.min, ll.max);
  std::printf("  ratio 5,000/1,000: median %.2f, min %.2f, max %.2f (limit 6.00) %s\n", lr.median, lr.min, lr.max,
              list_ok ? "OK" : "FAIL");
  std::printf(
      "export of a %.0f MiB rollout, 3 pairs: %.2f s (%.2f..%.2f); jq -c . > /dev/null: %.2f s (%.2f..%.2f)\n",
      file_mib, es.median, es.min, es.max, js.median, js.min, js.max);
  std::printf("  ratio export/jq: median %.2f, min %.2f, max %.2f (limit 1.00) %s\n", er.median, er.min, er.max,
              speed_ok ? "OK" : "FAIL");
  std::printf("  export peak memory %.0f MiB = %.2fx the file (limit 4.00x) %s; jq peak %.0f MiB\n", peak_mib,
              peak_mib / file_mib, memory_ok ? "OK" : "FAIL", static_cast<double>(jq_peak) / 1024.0);
  if (!ok) std::printf("a child run failed\n");
  // Only the presence of the variable counts, so TROVANE_BENCH_KEEP=0 keeps the folder too.
  if (!std::getenv("TROVANE_BENCH_KEEP")) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Status 1 means a failed run or a missed limit; status 2, returned earlier, means the stores
  // could not be set up.
  return ok && list_ok && speed_ok && memory_ok ? 0 : 1;
}
