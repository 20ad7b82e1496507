// The interchange files end to end with the real binary under a temporary HOME: a
// generated 100,000-message session is imported from its .vintu and its .json file into
// a real Claude Code store, and exported back from that store's file to .vintu, .json
// and both, each against `jq -c . FILE > /dev/null` and simdjson's DOM parse of the file
// it reads. Contenders run in turn (A B A B ...) after the files were synced and one
// warm-up round; each ratio is the median of the per-round ratios, with min and max.
//
// The peak memory of an import (from wait4) is held to three times what the session
// takes in memory, which a fresh child measures ("--phase size").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "operations/interchange.hpp"
#include "operations/testing/fake_provider.hpp"
#include "pairs.hpp"
#include "simdjson_anchor.hpp"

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
    s.meta =
        TrovaneMeta{"1.0", "claude", DateTime{1714979289, 123456000}, "0.1.4", "bench", "claude", "trovane-cli"};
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
    static const char* kWords[] = {"the",      "parser", "returns", "an",      "error", "when",
                                   "\"x\"",    "line\n", "tab\t",   "C:\\dir", "größe", "✓",
                                   "function", "value",  "should",  "be",      "fixed", "here"};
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
    m.timestamp =
        DateTime{1714970000 + static_cast<std::int64_t>(i), static_cast<std::uint32_t>((i % 1000) * 1000000)};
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
        m.content.push_back(ContentBlock::ToolResult{"tool-" + std::to_string(i - 1), prose(900), i % 8 == 2});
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
  return fs::read_symlink("/proc/self/exe").string();
}

// The session file an import wrote: the only .jsonl in the store.
fs::path store_file(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / ".claude" / "projects")) {
    if (entry.path().extension() == ".jsonl") return entry.path();
  }
  return {};
}

struct Trio {
  bench::Contender ours, simd, jq;
};

// `ours` against simdjson and jq over `file` (JSON Lines or one JSON text).
bool compare(Trio& t, const fs::path& file, bool lines, const fs::path& cwd, int rounds, double jq_limit) {
  bench::child_contender(t.simd, {self_path(), lines ? "--simdjson-lines" : "--simdjson", file.string()}, "", cwd);
  bench::child_contender(t.jq, {"jq", "-c", ".", file.string()}, "", cwd);
  if (!bench::run_rounds({&t.ours, &t.simd, &t.jq}, rounds)) return false;
  bench::print_times(t.ours);
  bench::print_times(t.simd);
  bench::print_times(t.jq);
  bench::print_ratio(t.ours, t.simd, 0);
  return bench::print_ratio(t.ours, t.jq, jq_limit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--simdjson") return bench::simdjson_file(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--simdjson-lines") return bench::simdjson_file(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--phase") {
    const long baseline = status_kib("VmRSS");
    TrovaneSession session = Generator(7).session();
    benchmark::DoNotOptimize(session);
    std::printf("%ld\n", status_kib("VmRSS") - baseline);
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

  const fs::path root = bench::temp_folder(fs::temp_directory_path(), "trovane-interchange-bench");
  const fs::path project = root / "project";
  const fs::path home = root / "home";
  const fs::path out = bench::temp_folder("/dev/shm", "trovane-interchange-out");
  fs::create_directories(project);
  fs::create_directories(home);

  // The interchange files, written once by the program's own export of the generated session.
  std::string vintu, json;
  {
    testing::FakeRegistry fakes;
    auto& claude = fakes.add("claude", "Claude Code");
    claude.summaries = {{1, "bench", std::nullopt, std::nullopt, "/generated"}};
    claude.sessions["/generated"] = Generator(7).session();
    auto files = export_session(fakes.registry(), "claude", "bench", (root / "ref").string(), "both");
    if (!files) {
      std::fprintf(stderr, "export failed: %s\n", files.error().render().c_str());
      return 1;
    }
    vintu = files->files[0];
    json = files->files[1];
  }
  bench::sync_files();
  std::printf("session: %zu messages; .vintu %.1f MB, .json %.1f MB\n", kMessages, fs::file_size(vintu) / 1e6,
              fs::file_size(json) / 1e6);

  bool ok = true;
  // Each import writes a new session into the store; the store is emptied after each.
  auto import_contender = [&](bench::Contender& c, const std::string& file) {
    c.run = [&c, &home, &project, file] {
      const bench::ChildRun r =
          bench::run_child({TROVANE_BINARY, "import", "claude", file, "-t", project.string()}, home, project);
      std::error_code ec;
      fs::remove_all(home / ".claude", ec);
      if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
      return r.seconds;
    };
  };
  std::printf("\nimport of the .vintu file into the Claude Code store\n");
  Trio import_vintu{{"trovane import (.vintu)"}, {"simdjson DOM parse of the .vintu"}, {"jq -c . .vintu"}};
  import_contender(import_vintu.ours, vintu);
  ok &= compare(import_vintu, vintu, true, root, rounds, 1.0);
  std::printf("\nimport of the .json file into the Claude Code store\n");
  Trio import_json{{"trovane import (.json)"}, {"simdjson DOM parse of the .json"}, {"jq -c . .json"}};
  import_contender(import_json.ours, json);
  ok &= compare(import_json, json, false, root, rounds, 1.0);

  // The store file the exports read: one import, kept.
  if (!bench::run_child({TROVANE_BINARY, "import", "claude", vintu, "-t", project.string()}, home, project).ok)
    return 1;
  const fs::path store = store_file(home);
  const std::string id = store.stem().string();
  bench::sync_files();
  std::printf("\nstore file %s: %.1f MB\n", store.filename().c_str(), fs::file_size(store) / 1e6);
  for (const char* format : {"vintu", "json", "both"}) {
    std::printf("\nexport -f %s from the store to tmpfs\n", format);
    Trio t{{std::string("trovane export -f ") + format},
           {"simdjson DOM parse of the store file"},
           {"jq -c . store file"}};
    bench::child_contender(
        t.ours, {TROVANE_BINARY, "export", "claude", id, "-f", format, "-o", (out / "x").string()}, home, root);
    ok &= compare(t, store, true, root, rounds, 1.0);
  }

  // Memory: the session as held in memory, in a fresh child, against the import's peak.
  FILE* pipe = ::popen(("'" + self_path() + "' --phase size").c_str(), "r");
  long held_kib = 0;
  if (pipe == nullptr || std::fscanf(pipe, "%ld", &held_kib) != 1) held_kib = 0;
  if (pipe) ::pclose(pipe);
  const long peak = bench::max_peak_kib(import_vintu.ours);
  const bool memory_ok = held_kib > 0 && peak > 0 && peak < 3 * held_kib;
  std::printf(
      "\nsession in memory %.1f MiB; import .vintu peak %.1f MiB (%.2fx; limit 3x) %s; import .json peak %.1f "
      "MiB\n",
      held_kib / 1024.0, peak / 1024.0, held_kib ? static_cast<double>(peak) / held_kib : 0.0,
      memory_ok ? "OK" : "NOT MET", bench::max_peak_kib(import_json.ours) / 1024.0);
  ok &= memory_ok;

  std::error_code ec;
  fs::remove_all(out, ec);
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
