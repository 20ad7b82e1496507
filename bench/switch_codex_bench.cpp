// Times `switch --claude2codex` and `switch --codex2claude` of the 200 MiB benchmark
// session with an earlier trovane binary and this one, in turn in one run, each against
// simdjson's DOM parse of the file the switch reads; then checks that both binaries
// wrote the same bytes apart from generated ids and the moment of the import.
//
// The earlier binary is $TROVANE_BEFORE (default /work/before/trovane). The stores and
// the target folder live on tmpfs under /dev/shm, so that the figures measure the
// program, not the disk. Every figure comes from a child process (wall time around
// fork/exec/wait4, peak memory from wait4). Contenders run in turn (A B C A B C ...)
// after one warm-up round; each ratio is the median of the per-round ratios. What a
// switch wrote is removed after it, outside the timing. Run the whole program under
// `taskset -c N` to measure on one core (the children inherit the mask).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/testing/generated_lines.hpp"
#include "pairs.hpp"
#include "simdjson_anchor.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSessionBytes = std::size_t{200} << 20;
const std::string kClaudeId = "big-session";

struct Setup {
  fs::path root;
  fs::path project;   // the target folder of both directions
  fs::path c2x_home;  // a Claude Code store holding the session
  fs::path claude_file;
  fs::path x2c_home;  // a Codex store holding the session's rollout
  fs::path rollout;
  std::string codex_id;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The one regular file below `dir` whose name ends in `suffix`.
std::optional<fs::path> only_file(const fs::path& dir, std::string_view suffix) {
  std::optional<fs::path> found;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::nullopt;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || !e.path().string().ends_with(suffix)) continue;
    if (found) return std::nullopt;
    found = e.path();
  }
  return found;
}

bool wait_ok(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ------------------------------------------------------------------ masking the output

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool uuid_at(std::string_view s, std::size_t i) {
  if (i + 36 > s.size()) return false;
  for (std::size_t k = 0; k < 36; ++k) {
    const char c = s[i + k];
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      if (c != '-') return false;
    } else if (!is_hex(c)) {
      return false;
    }
  }
  return true;
}

// The length of a drawn id made of hex digits after "msg_" or "toolu_" at `i` (the
// Claude Code writer's reply and tool ids), else 0.
std::size_t prefixed_hex_at(std::string_view s, std::size_t i) {
  if (i > 0 && s[i - 1] != '"') return 0;
  for (std::string_view prefix : {"msg_", "toolu_"}) {
    if (s.substr(i, prefix.size()) != prefix) continue;
    std::size_t n = prefix.size();
    while (i + n < s.size() && is_hex(s[i + n])) ++n;
    return n - prefix.size() >= 20 ? n : 0;
  }
  return 0;
}

// Each drawn id (a UUID, or a prefixed hex id) becomes "<id N>", N counting distinct
// ids in order of first appearance, so that two files agree exactly when their ids are
// used the same way.
std::string mask_ids(std::string_view text) {
  std::map<std::string, std::size_t, std::less<>> seen;
  std::string out;
  out.reserve(text.size());
  const auto put = [&](std::string_view id) {
    const auto [it, fresh] = seen.try_emplace(std::string(id), seen.size());
    out += "<id " + std::to_string(it->second) + ">";
  };
  for (std::size_t i = 0; i < text.size();) {
    if (is_hex(text[i]) && uuid_at(text, i) && (i == 0 || !is_hex(text[i - 1]))) {
      put(text.substr(i, 36));
      i += 36;
    } else if (const std::size_t n = text[i] == 'm' || text[i] == 't' ? prefixed_hex_at(text, i) : 0) {
      put(text.substr(i, n));
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Every occurrence of `moment` (the import's own time text) becomes "<now>".
std::string mask_text(std::string text, const std::string& moment) {
  if (moment.empty()) return text;
  for (std::size_t at = 0; (at = text.find(moment, at)) != std::string::npos;) {
    text.replace(at, moment.size(), "<now>");
    at += 5;
  }
  return text;
}

// The import moment of a rollout: the envelope time of its first line.
std::string rollout_moment(const std::string& text) {
  const std::string first = text.substr(0, text.find('\n'));
  const std::string key = "\"timestamp\":\"";
  const std::size_t at = first.rfind(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return first.substr(start, first.find('"', start) - start);
}

// Compares two outputs after masking; prints the first differing line.
bool same_masked(const fs::path& a, const fs::path& b, bool rollout) {
  std::string ta = read_file(a), tb = read_file(b);
  if (rollout) {
    ta = mask_text(std::move(ta), rollout_moment(ta));
    tb = mask_text(std::move(tb), rollout_moment(tb));
  }
  ta = mask_ids(ta);
  tb = mask_ids(tb);
  if (ta == tb) return true;
  std::size_t line = 1, i = 0;
  for (; i < ta.size() && i < tb.size() && ta[i] == tb[i]; ++i) line += ta[i] == '\n';
  std::printf("    first difference at byte %zu, line %zu\n", i, line);
  return false;
}

// ------------------------------------------------------------------ the stores

// The Claude Code store, written by a child so that this process stays small (a
// child's peak memory as wait4 reports it includes what it had before exec).
bool make_claude_store(const Setup& s) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    fs::create_directories(s.claude_file.parent_path());
    write_file(s.claude_file, trovane::json::testing::claude_session(kClaudeId, kSessionBytes, 2));
    ::_exit(0);
  }
  return wait_ok(pid);
}

// The Codex store: the session switched into it once by the earlier binary.
bool make_codex_store(Setup& s, const std::string& before) {
  const bench::ChildRun r = bench::run_child(
      {before, "switch", "--claude2codex", "-s", kClaudeId, "-t", s.project.string()}, s.c2x_home, s.project);
  if (!r.ok) return false;
  fs::create_directories(s.x2c_home);
  fs::rename(s.c2x_home / ".codex", s.x2c_home / ".codex");
  const auto rollout = only_file(s.x2c_home / ".codex" / "sessions", ".jsonl");
  if (!rollout) return false;
  s.rollout = *rollout;
  const std::string index = read_file(s.x2c_home / ".codex" / "session_index.jsonl");
  const std::string key = "\"id\":\"";
  const std::size_t at = index.find(key);
  if (at == std::string::npos) return false;
  s.codex_id = index.substr(at + key.size(), 36);
  return true;
}

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

// A switch run as a contender: after each run, what it wrote below `written` is moved
// to `keep` (the last run's output stays there for the comparison).
void switch_contender(bench::Contender& c, std::vector<std::string> argv, fs::path home, fs::path cwd,
                      fs::path written, fs::path keep) {
  c.run = [&c, argv = std::move(argv), home = std::move(home), cwd = std::move(cwd), written = std::move(written),
           keep = std::move(keep)] {
    const bench::ChildRun r = bench::run_child(argv, home, cwd);
    if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
    std::error_code ec;
    fs::remove_all(keep, ec);
    fs::rename(written, keep, ec);
    return r.seconds;
  };
}

struct Direction {
  std::string title;
  std::vector<std::string> args;  // after the binary
  fs::path home;
  fs::path source;
  fs::path written;        // the store folder the switch writes into
  std::string output_dir;  // below `written`: where the one session file lies
  bool rollout;            // the output is a rollout
};

bool run_direction(const Setup& s, const Direction& d, const std::string& before, int rounds) {
  const double source_mib = static_cast<double>(fs::file_size(d.source)) / (1 << 20);
  std::printf("\n%s of the %.0f MiB session\n", d.title.c_str(), source_mib);
  const fs::path keep_before = s.root / ("before-" + d.written.filename().string()),
                 keep_after = s.root / ("after-" + d.written.filename().string());
  bench::Contender old_bin{"before: " + d.title}, new_bin{"after:  " + d.title},
      simd{"simdjson DOM parse of the source"};
  std::vector<std::string> old_argv{before}, new_argv{TROVANE_BINARY};
  old_argv.insert(old_argv.end(), d.args.begin(), d.args.end());
  new_argv.insert(new_argv.end(), d.args.begin(), d.args.end());
  switch_contender(old_bin, old_argv, d.home, s.project, d.written, keep_before);
  switch_contender(new_bin, new_argv, d.home, s.project, d.written, keep_after);
  bench::child_contender(simd, {self_path(), "--simdjson", d.source.string()}, "", s.root);
  bool ok = bench::run_rounds({&old_bin, &new_bin, &simd}, rounds);
  bench::print_times(old_bin);
  bench::print_times(new_bin);
  bench::print_times(simd);
  ok &= bench::print_ratio(new_bin, simd, 3.0);
  bench::print_ratio(old_bin, simd, 0);
  bench::print_ratio(new_bin, old_bin, 0);
  std::printf("  peak memory: before %.0f MiB, after %.0f MiB (%.2fx the source), simdjson %.0f MiB\n",
              bench::max_peak_kib(old_bin) / 1024.0, bench::max_peak_kib(new_bin) / 1024.0,
              bench::max_peak_kib(new_bin) / 1024.0 / source_mib, bench::max_peak_kib(simd) / 1024.0);

  const auto a = only_file(keep_before / d.output_dir, ".jsonl"),
             b = only_file(keep_after / d.output_dir, ".jsonl");
  if (!a || !b) {
    std::printf("  output files not found\n");
    return false;
  }
  const bool same = same_masked(*a, *b, d.rollout);
  std::printf("  output of before and after identical apart from ids and the import moment: %s\n",
              same ? "yes" : "NO");
  if (!std::getenv("TROVANE_BENCH_KEEP")) {
    std::error_code ec;
    fs::remove_all(keep_before, ec);
    fs::remove_all(keep_after, ec);
  }
  return ok && same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--simdjson") return bench::simdjson_file(argv[2], true, true);
  // Compares two session files a switch wrote, as the run below does its outputs.
  if (argc == 5 && std::string(argv[1]) == "--compare") {
    return same_masked(argv[2], argv[3], std::string(argv[4]) == "rollout") ? 0 : 1;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* before_env = std::getenv("TROVANE_BEFORE");
  const std::string before = before_env ? before_env : "/work/before/trovane";

  Setup s;
  s.root = bench::temp_folder("/dev/shm", "trovane-switch-codex-bench");
  s.project = s.root / "proj";
  s.c2x_home = s.root / "c2x";
  s.x2c_home = s.root / "x2c";
  s.claude_file = s.c2x_home / ".claude" / "projects" / "-home-dev-proj" / (kClaudeId + ".jsonl");
  fs::create_directories(s.project);
  std::printf("Building the stores (a 200 MiB Claude Code session and its Codex rollout)...\n");
  std::printf("before: %s\nafter:  %s\n", before.c_str(), TROVANE_BINARY);
  if (!make_claude_store(s) || !make_codex_store(s, before)) {
    std::fprintf(stderr, "could not build the stores\n");
    return 2;
  }
  bench::sync_files();

  bool ok = run_direction(s,
                          {"switch --claude2codex",
                           {"switch", "--claude2codex", "-s", kClaudeId, "-t", s.project.string()},
                           s.c2x_home,
                           s.claude_file,
                           s.c2x_home / ".codex",
                           "sessions",
                           true},
                          before, rounds);
  ok &= run_direction(s,
                      {"switch --codex2claude",
                       {"switch", "--codex2claude", "-s", s.codex_id, "-t", s.project.string()},
                       s.x2c_home,
                       s.rollout,
                       s.x2c_home / ".claude",
                       "projects",
                       false},
                      before, rounds);

  std::error_code ec;
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(s.root, ec);
  return ok ? 0 : 1;
}
