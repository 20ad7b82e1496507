// `switch --claude2opencode` and `switch --opencode2claude` of the 200 MiB benchmark
// session, by the binary built here and by another one given in TROVANE_BEFORE (the
// figures before a change), side by side. Anchors: the sqlite3 shell inserting the very
// rows the import wrote, in one transaction; and the sqlite3 shell selecting the rows the
// reading selects, plus simdjson's DOM parse of their data texts.
//
// Every figure comes from a child process (wall time around fork/exec/wait4, peak memory
// from wait4's rusage); the simdjson parse is this program run again with --phase. Each
// round gives every contender a fresh copy of the same database; the copying is not
// timed. Run it under `taskset -c N` for the one-core figures: children keep the
// affinity. The stores live in a temporary folder (TROVANE_BENCH_KEEP=1 keeps it).
#include <simdjson.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/testing/generated_lines.hpp"
#include "pairs.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSessionBytes = std::size_t{200} << 20;
const std::string kClaudeId = "big-session";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    sqlite3_free(message);
    return false;
  }
  return true;
}

// The agent's schema with no rows.
bool make_empty_db(const fs::path& path, const std::string& schema) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return false;
  const bool ok = exec(db, schema);
  sqlite3_close(db);
  return ok;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The INSERT statements for the project, session, message and part rows of `db`, in
// rowid order, as one transaction of SQL text: the rows the import wrote, as the shell
// would insert them. Every value goes in as text, as the import binds them.
bool write_insert_script(const fs::path& db_path, const fs::path& script) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  std::ofstream out(script, std::ios::binary | std::ios::trunc);
  out << "PRAGMA foreign_keys = ON;\nBEGIN DEFERRED;\n";
  const char* tables[][2] = {
      {"project", "id, worktree, vcs, name, time_created, time_updated, sandboxes"},
      {"session", "id, project_id, slug, directory, title, version, time_created, time_updated"},
      {"message", "id, session_id, time_created, time_updated, data"},
      {"part", "id, message_id, session_id, time_created, time_updated, data"},
  };
  bool ok = true;
  for (const auto& [table, columns] : tables) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT ") + columns + " FROM " + table + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ok = false;
      break;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out << "INSERT INTO " << table << " (" << columns << ") VALUES (";
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) out << ", ";
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          out << "NULL";
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          out << quoted(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      out << ");\n";
    }
    sqlite3_finalize(stmt);
  }
  out << "COMMIT;\n";
  sqlite3_close(db);
  return ok;
}

std::string single_text(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// --phase simdjson DB SESSION: loads the data texts of the session's message and part
// rows (not timed), parses each with simdjson's DOM parser, and prints the parse time in
// seconds on standard output.
int simdjson_data(const char* db_path, const char* session) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 2;
  std::vector<std::string> texts;
  for (const char* sql : {"SELECT data FROM message WHERE session_id = ?1 ORDER BY time_created",
                          "SELECT data FROM part WHERE session_id = ?1"}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return 2;
    sqlite3_bind_text(stmt, 1, session, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  simdjson::dom::parser parser;
  std::size_t fields = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& text : texts) {
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc) != simdjson::SUCCESS) return 3;
    fields += doc.is_object() ? 1 : 0;
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f %zu %zu\n", took, texts.size(), fields);
  return 0;
}

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

// A contender that puts a fresh copy of `source` at `db` (untimed), then runs `argv`.
void fresh_db_contender(bench::Contender& c, std::vector<std::string> argv, fs::path home, fs::path cwd,
                        fs::path source, fs::path db) {
  c.run = [&c, argv = std::move(argv), home = std::move(home), cwd = std::move(cwd), source = std::move(source),
           db = std::move(db)] {
    std::error_code ec;
    fs::remove(db, ec);
    fs::copy_file(source, db, ec);
    if (ec) return -1.0;
    bench::sync_files();
    const bench::ChildRun r = bench::run_child(argv, home, cwd);
    if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
    return r.seconds;
  };
}

// A contender that removes what earlier runs wrote below `projects` (untimed), then runs
// `argv` and keeps the size of the file it wrote.
void claude_target_contender(bench::Contender& c, std::vector<std::string> argv, fs::path home, fs::path cwd,
                             fs::path projects, std::string keep, std::uintmax_t& written) {
  c.run = [&c, argv = std::move(argv), home = std::move(home), cwd = std::move(cwd),
           projects = std::move(projects), keep = std::move(keep), &written] {
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(projects, ec)) {
      for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
        if (entry.path().stem() != keep) fs::remove_all(entry.path(), ec);
      }
    }
    bench::sync_files();
    const bench::ChildRun r = bench::run_child(argv, home, cwd);
    if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
    for (const auto& dir : fs::directory_iterator(projects, ec)) {
      for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
        if (entry.path().stem() != keep && entry.path().extension() == ".jsonl") written = entry.file_size(ec);
      }
    }
    return r.seconds;
  };
}

// The session id the last line of `text` names ("... opencode --session ID").
std::string last_word(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  const auto space = t.find_last_of(" \n");
  return space == std::string::npos ? t : t.substr(space + 1);
}

double mib(std::uintmax_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
}

void print_peak(const bench::Contender& c, double source_mib, double target_mib) {
  const double peak = bench::max_peak_kib(c) / 1024.0;
  const double larger = std::max(source_mib, target_mib);
  std::printf(
      "  peak memory %-28s %6.0f MiB = %.2fx the larger of source (%.0f MiB) and target (%.0f MiB); "
      "target <= 1.50x %s\n",
      c.name.c_str(), peak, peak / larger, source_mib, target_mib, peak / larger <= 1.5 ? "OK" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--phase" && std::string(argv[2]) == "simdjson") {
    return simdjson_data(argv[3], argv[4]);
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* before_env = std::getenv("TROVANE_BEFORE");
  const std::string before = before_env ? before_env : "";
  const std::string after = TROVANE_BINARY;

  const fs::path root = bench::temp_folder(fs::temp_directory_path(), "trovane-switch-opencode-bench");
  const fs::path home = root / "home";
  const fs::path projects = home / ".claude" / "projects";
  const fs::path source_file = projects / "-home-dev-proj" / (kClaudeId + ".jsonl");
  const fs::path db = home / ".local/share/opencode/opencode.db";
  const fs::path target = root / "target";
  fs::create_directories(source_file.parent_path());
  fs::create_directories(target);
  fs::create_directories(db.parent_path());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::printf("Building the 200 MiB Claude Code session...\n");
  // Written by a child, so that this process stays small: a child's peak memory as
  // wait4 reports it includes what it had between fork and exec.
  const pid_t writer = ::fork();
  if (writer == 0) {
    std::ofstream(source_file, std::ios::binary)
        << trovane::json::testing::claude_session(kClaudeId, kSessionBytes, 2);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  const std::string schema = read_file(fs::path(TROVANE_FIXTURES_DIR) / "opencode" / "opencode.schema.sql");
  const fs::path empty_db = root / "empty.db";
  if (!make_empty_db(empty_db, schema)) return 2;
  bench::sync_files();
  const double source_mib = mib(fs::file_size(source_file));

  bool ok = true;
  // ---- claude2opencode
  const std::vector<std::string> to_opencode = {"switch", "--claude2opencode", "-s", kClaudeId,
                                                "-t",     target.string()};
  auto command = [](const std::string& binary, std::vector<std::string> args) {
    args.insert(args.begin(), binary);
    return args;
  };
  // One import up front: its rows are the shell's script and the source of the reading.
  const fs::path imported_db = root / "imported.db";
  {
    fs::copy_file(empty_db, db, fs::copy_options::overwrite_existing);
    const fs::path out = root / "switch.out";
    if (!bench::run_child(command(after, to_opencode), home, target, out.string()).ok) return 2;
    fs::copy_file(db, imported_db, fs::copy_options::overwrite_existing);
  }
  const std::string session_id = single_text(imported_db, "SELECT id FROM session LIMIT 1");
  const fs::path script = root / "inserts.sql";
  if (session_id.empty() || !write_insert_script(imported_db, script)) return 2;
  const double db_mib = mib(fs::file_size(imported_db));
  const std::string part_rows = single_text(imported_db, "SELECT count(*) FROM part");
  const std::string message_rows = single_text(imported_db, "SELECT count(*) FROM message");
  std::printf(
      "\nswitch --claude2opencode of a %.0f MiB session (%s message rows, %s part rows, database %.0f MiB)\n",
      source_mib, message_rows.c_str(), part_rows.c_str(), db_mib);

  bench::Contender imp_before{"before: switch --claude2opencode"}, imp_after{"after: switch --claude2opencode"},
      shell_insert{"sqlite3 shell: the same INSERTs"};
  fresh_db_contender(imp_before, command(before, to_opencode), home, target, empty_db, db);
  fresh_db_contender(imp_after, command(after, to_opencode), home, target, empty_db, db);
  const fs::path shell_db = root / "shell.db";
  fresh_db_contender(shell_insert,
                     {"sh", "-c", "exec sqlite3 -bail \"$0\" < \"$1\"", shell_db.string(), script.string()}, "",
                     root, empty_db, shell_db);
  std::vector<bench::Contender*> imports = {&imp_after, &shell_insert};
  if (!before.empty()) imports.insert(imports.begin(), &imp_before);
  ok &= bench::run_rounds(imports, rounds);
  for (const bench::Contender* c : imports) bench::print_times(*c);
  if (!before.empty()) bench::print_ratio(imp_before, shell_insert, 0);
  ok &= bench::print_ratio(imp_after, shell_insert, 1.0);
  if (!before.empty()) bench::print_ratio(imp_after, imp_before, 0);
  if (!before.empty()) print_peak(imp_before, source_mib, db_mib);
  print_peak(imp_after, source_mib, db_mib);

  // ---- opencode2claude, from the session imported above
  fs::copy_file(imported_db, db, fs::copy_options::overwrite_existing);
  bench::sync_files();
  const std::vector<std::string> to_claude = {"switch", "--opencode2claude", "-s", session_id,
                                              "-t",     target.string()};
  std::uintmax_t written_before = 0, written_after = 0;
  bench::Contender read_before{"before: switch --opencode2claude"}, read_after{"after: switch --opencode2claude"},
      shell_select{"sqlite3 shell: the same SELECTs"}, simd{"simdjson DOM parse of the data"};
  claude_target_contender(read_before, command(before, to_claude), home, target, projects, kClaudeId,
                          written_before);
  claude_target_contender(read_after, command(after, to_claude), home, target, projects, kClaudeId, written_after);
  const std::string selects =
      "SELECT id, session_id, time_created, time_updated, data FROM message WHERE session_id = '" + session_id +
      "' ORDER BY time_created; SELECT id, message_id, session_id, time_created, "
      "time_updated, data FROM part WHERE session_id = '" +
      session_id + "';";
  bench::child_contender(shell_select, {"sqlite3", "-bail", imported_db.string(), selects}, "", root);
  // The parse time is what the child prints, not its whole run.
  const fs::path simd_out = root / "simdjson.out";
  simd.run = [&] {
    const bench::ChildRun r = bench::run_child(
        {self_path(), "--phase", "simdjson", imported_db.string(), session_id}, "", root, simd_out.string());
    if (!r.ok) return -1.0;
    return std::atof(read_file(simd_out).c_str());
  };
  std::vector<bench::Contender*> reads = {&read_after, &shell_select, &simd};
  if (!before.empty()) reads.insert(reads.begin(), &read_before);
  ok &= bench::run_rounds(reads, rounds);
  std::printf("\nswitch --opencode2claude of that session (database %.0f MiB)\n", db_mib);
  for (const bench::Contender* c : reads) bench::print_times(*c);
  bench::Contender anchor{"sqlite3 SELECTs + simdjson parse"};
  for (std::size_t i = 0; i < shell_select.seconds.size(); ++i) {
    anchor.seconds.push_back(shell_select.seconds[i] + simd.seconds[i]);
  }
  bench::print_times(anchor);
  if (!before.empty()) bench::print_ratio(read_before, anchor, 0);
  ok &= bench::print_ratio(read_after, anchor, 3.0);
  if (!before.empty()) bench::print_ratio(read_after, read_before, 0);
  if (!before.empty()) print_peak(read_before, db_mib, mib(written_before));
  print_peak(read_after, db_mib, mib(written_after));

  std::error_code ec;
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
