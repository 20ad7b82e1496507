// Export and re-import of a generated 100,000-message session through the interchange
// files, against `jq -c` over the same .vintu file, and the peak memory of an import.
//
// Timings run in this process under Google Benchmark. Memory is measured in fresh child
// processes (this program run again with --phase), one per phase, so that no phase
// inherits another's heap: "size" builds the session and reports how much it holds,
// "import-vintu"/"import-json" import a file and report their peak resident memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/interchange.hpp"
#include "operations/testing/fake_provider.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trovane;

constexpr std::size_t kMessages = 100000;

// ---------------------------------------------------------------- the session

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  TrovaneSession session() {
    TrovaneSession s;
    s.meta = TrovaneMeta{"1.0", "claude", DateTime{1714979289, 123456000}, "0.1.4",
                         "bench", "claude", "trovane-cli"};
    s.session.id = "bench";
    s.session.title = "A long session for measuring the interchange files";
    s.session.project_dir = "/home/dev/projects/trovane";
    s.session.created_at = DateTime{1714970000, 0};
    s.session.last_active_at = DateTime{1714979000, 500000000};
    s.session.tags = std::vector<std::string>{"bench"};
    s.messages.reserve(kMessages);
    for (std::size_t i = 0; i < kMessages; ++i) s.messages.push_back(message(i));
    return s;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Prose with what real messages carry: quotes, line breaks, tabs, backslashes and
  // some text beyond ASCII.
  std::string prose(std::size_t bytes) {
    static const char* kWords[] = {"the",  "parser", "returns", "an",     "error", "when",
                                   "\"x\"", "line\n", "tab\t",   "C:\\dir", "größe", "✓",
                                   "function", "value", "should", "be",    "fixed", "here"};
    std::string out;
    while (out.size() < bytes) {
      out += kWords[pick(std::size(kWords))];
      out += ' ';
    }
    return out;
  }

  TrovaneMessage message(std::size_t i) {
    TrovaneMessage m;
    m.id = "msg-" + std::to_string(i);
    m.timestamp = DateTime{1714970000 + static_cast<std::int64_t>(i),
                           static_cast<std::uint32_t>((i % 1000) * 1000000)};
    if (i > 0) m.parent_id = "msg-" + std::to_string(i - 1);
    m.turn_index = static_cast<std::uint32_t>(i / 4);
    switch (i % 4) {
      case 0:
        m.role = Role::User;
        m.content.push_back(ContentBlock::Text{prose(700 + pick(400))});
        break;
      case 1: {
        m.role = Role::Assistant;
        m.content.push_back(ContentBlock::Thinking{prose(200), "sig-" + std::to_string(i)});
        m.content.push_back(ContentBlock::Text{prose(300 + pick(300))});
        json::Value input = json::Value::object();
        input["path"] = "/home/dev/projects/trovane/src/file" + std::to_string(i) + ".cpp";
        input["limit"] = 200;
        input["flags"] = json::Value::array({true, false, nullptr, 1.5});
        m.content.push_back(ContentBlock::ToolUse{"tool-" + std::to_string(i), "Read", input});
        MessageMetadata meta;
        meta.source = SourceMetadata{"claude", "orig-" + std::to_string(i), "assistant"};
        meta.model = "claude-sonnet-4";
        meta.usage = TokenUsage{1000 + i, 200 + i, 1200 + 2 * i};
        meta.extra = json::Value::object();
        meta.extra["stop_reason"] = "tool_use";
        m.metadata = meta;
        break;
      }
      case 2:
        m.role = Role::Tool;
        m.content.push_back(
            ContentBlock::ToolResult{"tool-" + std::to_string(i - 1), prose(900), i % 8 == 2});
        break;
      default:
        m.role = Role::Assistant;
        m.content.push_back(ContentBlock::Text{prose(500)});
        break;
    }
    return m;
  }

  std::mt19937_64 rng_;
};

// ---------------------------------------------------------------- memory, per process

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

std::string self_path() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// Runs this program again for one phase and returns its "key value" lines.
std::map<std::string, long> run_phase(const std::string& phase, const std::string& file) {
  const std::string command = "'" + self_path() + "' --phase " + phase + " '" + file + "'";
  std::map<std::string, long> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char key[64];
  long value = 0;
  while (std::fscanf(pipe, "%63s %ld", key, &value) == 2) out[key] = value;
  ::pclose(pipe);
  return out;
}

int phase_main(const std::string& phase, const std::string& file) {
  const long baseline = status_kib("VmRSS");
  if (phase == "size") {
    TrovaneSession session = Generator(7).session();
    benchmark::DoNotOptimize(session);
    std::printf("baseline_kib %ld\nheld_kib %ld\npeak_kib %ld\n", baseline,
                status_kib("VmRSS") - baseline, status_kib("VmHWM") - baseline);
    return 0;
  }
  testing::FakeRegistry fakes;
  fakes.add("claude", "Claude Code").keep_imported = false;
  const Registry registry = fakes.registry();
  auto result = import_into_provider(registry, "claude", file, std::nullopt);
  if (!result) {
    std::fprintf(stderr, "import failed: %s\n", result.error().render().c_str());
    return 1;
  }
  std::printf("baseline_kib %ld\npeak_kib %ld\n", baseline, status_kib("VmHWM") - baseline);
  return 0;
}

// ---------------------------------------------------------------- timings

struct Fixture {
  fs::path dir;
  testing::FakeRegistry fakes;
  testing::FakeProvider* claude = nullptr;
  Registry registry;
  std::string vintu, json;  // paths of the files the timed exports write
  std::uintmax_t vintu_bytes = 0, json_bytes = 0;
};

Fixture* fixture = nullptr;

void export_as(benchmark::State& state, const char* format) {
  for (auto _ : state) {
    auto result = export_session(fixture->registry, "claude", "bench",
                                 (fixture->dir / "timed").string(), format);
    if (!result) state.SkipWithError(result.error().render().c_str());
  }
  // Throughput is counted in .vintu bytes so that it compares with jq over that file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture->vintu_bytes));
}

void BM_ExportVintu(benchmark::State& state) { export_as(state, "vintu"); }
void BM_ExportJson(benchmark::State& state) { export_as(state, "json"); }
void BM_ExportBoth(benchmark::State& state) { export_as(state, "both"); }

void import_from(benchmark::State& state, const std::string& file, std::uintmax_t bytes) {
  fixture->claude->keep_imported = false;
  for (auto _ : state) {
    auto result = import_into_provider(fixture->registry, "claude", file, std::nullopt);
    if (!result) state.SkipWithError(result.error().render().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ImportVintu(benchmark::State& state) {
  import_from(state, fixture->vintu, fixture->vintu_bytes);
}
void BM_ImportJson(benchmark::State& state) {
  import_from(state, fixture->json, fixture->json_bytes);
}

void BM_JqCompact(benchmark::State& state) {
  const std::string command = "jq -c . '" + fixture->vintu + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("jq failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture->vintu_bytes));
}

// Keeps each run's wall time per iteration for the closing comparison.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations > 0) {
        seconds[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double mb_per_s(std::uintmax_t bytes, double seconds) { return bytes / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--phase") return phase_main(argv[2], argv[3]);

  benchmark::Initialize(&argc, argv);
  Fixture f;
  fixture = &f;
  std::string pattern = (fs::temp_directory_path() / "trovane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  f.dir = pattern;
  f.claude = &f.fakes.add("claude", "Claude Code");
  f.claude->summaries = {{1, "bench", std::nullopt, std::nullopt, "/generated"}};
  f.claude->sessions["/generated"] = Generator(7).session();
  f.registry = f.fakes.registry();

  // The files the imports and jq read, written once up front.
  auto reference = export_session(f.registry, "claude", "bench", (f.dir / "ref").string(), "both");
  if (!reference) {
    std::fprintf(stderr, "export failed: %s\n", reference.error().render().c_str());
    return 1;
  }
  f.vintu = reference->files[0];
  f.json = reference->files[1];
  f.vintu_bytes = fs::file_size(f.vintu);
  f.json_bytes = fs::file_size(f.json);
  std::printf("session: %zu messages; %s is %.1f MB, %s is %.1f MB\n", kMessages,
              fs::path(f.vintu).filename().c_str(), f.vintu_bytes / 1e6,
              fs::path(f.json).filename().c_str(), f.json_bytes / 1e6);

  for (auto* bench : {benchmark::RegisterBenchmark("BM_ExportVintu", BM_ExportVintu),
                      benchmark::RegisterBenchmark("BM_ExportJson", BM_ExportJson),
                      benchmark::RegisterBenchmark("BM_ExportBoth", BM_ExportBoth),
                      benchmark::RegisterBenchmark("BM_ImportVintu", BM_ImportVintu),
                      benchmark::RegisterBenchmark("BM_ImportJson", BM_ImportJson),
                      benchmark::RegisterBenchmark("BM_JqCompact", BM_JqCompact)}) {
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  }
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  // Memory, each phase in a fresh process.
  auto size = run_phase("size", "-");
  auto vintu = run_phase("import-vintu", f.vintu);
  auto json = run_phase("import-json", f.json);

  int failures = 0;
  std::printf("\n--- interchange summary ---\n");
  const double held = static_cast<double>(size["held_kib"]);
  std::printf("session in memory:      %8.1f MB\n", held / 1024);
  std::printf("import .vintu peak:     %8.1f MB  (%.2fx the session; limit 3x)\n",
              vintu["peak_kib"] / 1024.0, vintu["peak_kib"] / held);
  std::printf("import .json peak:      %8.1f MB  (%.2fx the session; not limited)\n",
              json["peak_kib"] / 1024.0, json["peak_kib"] / held);
  if (held <= 0 || vintu["peak_kib"] <= 0 || vintu["peak_kib"] >= 3 * held) {
    std::printf("FAIL: the .vintu import peak is not under 3x the session\n");
    ++failures;
  }
  auto& s = recorder.seconds;
  if (s.count("BM_ExportVintu") && s.count("BM_JqCompact")) {
    const double exp = mb_per_s(f.vintu_bytes, s["BM_ExportVintu"]);
    const double both = mb_per_s(f.vintu_bytes, s["BM_ExportBoth"]);
    const double jq = mb_per_s(f.vintu_bytes, s["BM_JqCompact"]);
    std::printf("export .vintu:          %8.1f MB/s\n", exp);
    std::printf("export both files:      %8.1f MB/s (in .vintu bytes)\n", both);
    std::printf("jq -c . over .vintu:    %8.1f MB/s\n", jq);
    std::printf("import .vintu:          %8.1f MB/s\n", mb_per_s(f.vintu_bytes, s["BM_ImportVintu"]));
    if (exp < jq) {
      std::printf("FAIL: export is slower than jq -c\n");
      ++failures;
    }
  } else {
    std::printf("FAIL: timings missing (was a filter given?)\n");
    ++failures;
  }
  std::error_code ec;
  fs::remove_all(f.dir, ec);
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
