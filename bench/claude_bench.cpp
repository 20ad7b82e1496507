// Runs the real trovane binary over generated Claude Code stores: `list --all` over
// 1,000 sessions of about 1 MB and over the same sessions four times longer (same first
// and last lines), and `export` of one 200 MB session against `jq -c .` on that file.
//
// Every figure comes from a child process: wall time around fork/exec/wait4 and the
// child's peak resident memory from wait4's rusage. The stores are built once in a
// temporary folder (set TROVANE_BENCH_KEEP=1 to keep it) and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSessions = 1000;
constexpr std::size_t kShortBytes = 1 << 20;
constexpr std::size_t kExportBytes = std::size_t{200} << 20;

struct ChildRun {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
};

// Runs `argv` with HOME=`home` and `cwd`, output to /dev/null; waits with wait4.
ChildRun run_child(const std::vector<std::string>& argv, const fs::path& home, const fs::path& cwd) {
  ChildRun out;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  struct rusage usage{};
  ::wait4(pid, &out.status, 0, &usage);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.max_rss_kib = usage.ru_maxrss;
  return out;
}

// ---------------------------------------------------------------- generated records

class Records {
 public:
  explicit Records(std::uint64_t seed) : rng_(seed) {}

  std::string text(std::size_t bytes) {
    static const char* kWords[] = {"the", "parser", "returns", "an", "error", "when", "\\\"x\\\"",
                                   "line\\n", "tab\\t", "C:\\\\dir", "größe", "✓", "value", "fixed"};
    std::string out;
    while (out.size() < bytes) {
      out += kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng_)];
      out += ' ';
    }
    return out;
  }

  // One conversation record of a few kilobytes, like the agent writes between prompts.
  std::string middle(const std::string& sid, int n) {
    const std::string head = R"({"parentUuid":"p-)" + std::to_string(n) + R"(","isSidechain":false,"sessionId":")" +
                             sid + R"(","cwd":"/home/dev/proj","version":"2.1.353","gitBranch":"main","uuid":"u-)" +
                             std::to_string(n) + R"(","timestamp":"2026-12-21T16:)" + two(n / 60 % 60) + ":" +
                             two(n % 60) + R"(.123Z",)";
    switch (n % 4) {
      case 0:
        return head + R"("type":"user","message":{"role":"user","content":")" + text(600) + R"("}})";
      case 1:
        return head + R"("type":"assistant","message":{"role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"thinking","thinking":")" +
               text(300) + R"(","signature":"sig"},{"type":"text","text":")" + text(500) +
               R"("},{"type":"tool_use","id":"toolu_)" + std::to_string(n) +
               R"(","name":"Bash","input":{"command":"ls -la","description":"List"}}],"usage":{"input_tokens":10,"output_tokens":20}}})";
      case 2:
        return head + R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" +
               std::to_string(n - 1) + R"(","type":"tool_result","content":")" + text(1500) +
               R"(","is_error":false}]}})";
      default:
        return head + R"("type":"attachment","attachment":{"type":"environment","text":")" + text(800) + R"("}})";
    }
  }

 private:
  static std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
  std::mt19937_64 rng_;
};

std::string first_lines(const std::string& sid) {
  return R"({"type":"permission-mode","permissionMode":"default","sessionId":")" + sid + "\"}\n" +
         R"({"type":"user","sessionId":")" + sid +
         R"(","cwd":"/home/dev/proj","timestamp":"2026-12-21T16:00:00.000Z","uuid":"first","message":{"role":"user","content":"Please look at the parser of session )" +
         sid + "\"}}\n";
}

std::string last_lines(const std::string& sid) {
  std::string out;
  for (int i = 0; i < 5; ++i) {
    out += R"({"type":"system","subtype":"turn_duration","sessionId":")" + sid +
           R"(","timestamp":"2026-12-21T17:00:0)" + std::to_string(i) + R"(.000Z","durationMs":157})" "\n";
  }
  out += R"({"type":"last-prompt","lastPrompt":"done","sessionId":")" + sid + "\"}\n";
  return out;
}

// A session of about `bytes`: the first lines, `bytes` worth of middle records, the last lines.
void write_session(const fs::path& file, const std::string& sid, const std::vector<std::string>& middle,
                   std::size_t copies) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << first_lines(sid);
  for (std::size_t c = 0; c < copies; ++c) {
    for (const auto& line : middle) out << line << '\n';
  }
  out << last_lines(sid);
}

struct Stores {
  fs::path root;
  fs::path short_home;  // 1,000 sessions of about 1 MB
  fs::path long_home;   // the same sessions with four times the middle
  fs::path export_home; // one session of about 200 MB
  fs::path export_file;
  std::string export_id = "big-session";
  std::uintmax_t export_size = 0;
};

// Names the folders; fill_stores writes them.
Stores plan_stores() {
  Stores s;
  std::string pattern = (fs::temp_directory_path() / "trovane-claude-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  s.root = pattern;
  s.short_home = s.root / "short";
  s.long_home = s.root / "long";
  s.export_home = s.root / "export";
  s.export_file = s.export_home / ".claude" / "projects" / "-home-dev-proj" / (s.export_id + ".jsonl");
  return s;
}

void fill_stores(const Stores& s) {
  Records records(1);
  std::vector<std::string> middle;
  std::size_t bytes = 0;
  for (int n = 0; bytes < kShortBytes; ++n) {
    middle.push_back(records.middle("shared", n));
    bytes += middle.back().size() + 1;
  }
  for (int i = 0; i < kSessions; ++i) {
    const std::string sid = "session-" + std::to_string(i);
    const fs::path folder = fs::path("-home-dev-proj-") += std::to_string(i % 20);
    for (const auto& [home, copies] : {std::pair{s.short_home, 1}, std::pair{s.long_home, 4}}) {
      const fs::path dir = home / ".claude" / "projects" / folder;
      fs::create_directories(dir);
      write_session(dir / (sid + ".jsonl"), sid, middle, copies);
    }
  }

  std::vector<std::string> big;
  bytes = 0;
  Records big_records(2);
  for (int n = 0; bytes < kExportBytes; ++n) {
    big.push_back(big_records.middle(s.export_id, n));
    bytes += big.back().size() + 1;
  }
  fs::create_directories(s.export_file.parent_path());
  write_session(s.export_file, s.export_id, big, 1);
}

Stores* g_stores = nullptr;
std::map<std::string, std::vector<ChildRun>> g_runs;

void record(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv,
            const fs::path& home) {
  for (auto _ : state) {
    const ChildRun run = run_child(argv, home, g_stores->root);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["max_rss_MiB"] = static_cast<double>(run.max_rss_kib) / 1024.0;
    g_runs[name].push_back(run);
  }
}

void BM_ListAll_1MB(benchmark::State& state) {
  record(state, "list-1MB", {TROVANE_BINARY, "list", "--all"}, g_stores->short_home);
}
void BM_ListAll_4MB(benchmark::State& state) {
  record(state, "list-4MB", {TROVANE_BINARY, "list", "--all"}, g_stores->long_home);
}
void BM_Export_200MB(benchmark::State& state) {
  record(state, "export",
         {TROVANE_BINARY, "export", "claude", g_stores->export_id, "-o", (g_stores->root / "out").string()},
         g_stores->export_home);
}
void BM_Jq_200MB(benchmark::State& state) {
  record(state, "jq", {"jq", "-c", ".", g_stores->export_file.string()}, g_stores->export_home);
}

double best(const std::string& name) {
  const auto& runs = g_runs[name];
  if (runs.empty()) return 0;
  return std::min_element(runs.begin(), runs.end(),
                          [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; })
      ->seconds;
}

long peak_kib(const std::string& name) {
  long peak = 0;
  for (const auto& r : g_runs[name]) peak = std::max(peak, r.max_rss_kib);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Building the stores (1,000 x 1 MB, 1,000 x 4 MB, 1 x 200 MB)...\n");
  Stores stores = plan_stores();
  // The stores are written by a child, so that this process stays small: a child's peak
  // memory as wait4 reports it includes what it had between fork and exec.
  const pid_t writer = ::fork();
  if (writer == 0) {
    fill_stores(stores);
    ::_exit(0);
  }
  int writer_status = 0;
  ::waitpid(writer, &writer_status, 0);
  if (!WIFEXITED(writer_status) || WEXITSTATUS(writer_status) != 0) return 2;
  stores.export_size = fs::file_size(stores.export_file);
  g_stores = &stores;

  // The two listings alternate, and so do export and jq, so that both of each pair
  // run under the same conditions.
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("list_all/1000x1MB", BM_ListAll_1MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("list_all/1000x4MB", BM_ListAll_4MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  }
  for (int round = 0; round < 2; ++round) {
    benchmark::RegisterBenchmark("export/200MB", BM_Export_200MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jq_compact/200MB", BM_Jq_200MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double list_short = best("list-1MB");
  const double list_long = best("list-4MB");
  const double export_time = best("export");
  const double jq_time = best("jq");
  const double file_mib = static_cast<double>(stores.export_size) / (1 << 20);
  const double export_peak_mib = static_cast<double>(peak_kib("export")) / 1024.0;
  const bool list_ok = list_short > 0 && list_long <= 1.3 * list_short;
  const bool speed_ok = export_time > 0 && export_time <= jq_time;
  const bool memory_ok = export_peak_mib > 0 && export_peak_mib < 4 * file_mib;
  std::printf("\nlist --all, best of runs: 1 MB sessions %.1f ms, 4 MB sessions %.1f ms, ratio %.2f (limit 1.30) %s\n",
              list_short * 1e3, list_long * 1e3, list_long / list_short, list_ok ? "OK" : "FAIL");
  std::printf("export of %.0f MiB: %.2f s; jq -c . : %.2f s; export/jq %.2f (limit 1.00) %s\n", file_mib,
              export_time, jq_time, export_time / jq_time, speed_ok ? "OK" : "FAIL");
  std::printf("export peak memory %.0f MiB = %.2fx the file (limit 4.00x) %s; jq peak %.0f MiB\n",
              export_peak_mib, export_peak_mib / file_mib, memory_ok ? "OK" : "FAIL",
              static_cast<double>(peak_kib("jq")) / 1024.0);

  if (!std::getenv("TROVANE_BENCH_KEEP")) {
    std::error_code ec;
    fs::remove_all(stores.root, ec);
  }
  return list_ok && speed_ok && memory_ok ? 0 : 1;
}
