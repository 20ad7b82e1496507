// Parses a generated ~50 MB JSON Lines file of agent-like session records into values,
// with the program's own reader and with the value type's own parser, side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

using trovane::json::Value;

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string lines(std::size_t target_bytes) {
    std::string out;
    out.reserve(target_bytes + 64 * 1024);
    std::string parent = "null";
    while (out.size() < target_bytes) {
      Value record;
      switch (pick(10)) {
        case 0: case 1: case 2: record = user_record(); break;
        case 3: case 4: case 5: case 6: record = assistant_record(); break;
        case 7: case 8: record = rollout_record(); break;
        default: record = snapshot_record(); break;
      }
      out += trovane::json::to_compact(record);
      out += '\n';
    }
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; ++i) s += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[pick(16)];
    return s;
  }

  std::string timestamp() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-%02zu-%02zuT%02zu:%02zu:%02zu.%03zuZ", 1 + pick(12), 1 + pick(28),
                  pick(24), pick(60), pick(60), pick(1000));
    return buf;
  }

  // Prose with the things real messages carry: quotes, new lines, tabs, backslashes
  // in paths, accented letters, CJK text and emoji.
  std::string prose(std::size_t words) {
    static const char* kWords[] = {
        "the", "function", "returns", "a", "value", "when", "file", "src/main.cpp", "error:", "\"quoted\"",
        "line\nbreak", "tab\there", "C:\\Users\\dev", "café", "naïve", "中文", "日本語のテキスト", "emoji 😀",
        "build", "test", "cargo", "npm", "{", "}", "=>", "println!(\"{}\", x);", "résumé", "Grüße", "–", "…"};
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += kWords[pick(std::size(kWords))];
    }
    return s;
  }

  Value base(std::string_view type) {
    Value v;
    v["parentUuid"] = pick(8) ? Value(uuid()) : Value();
    v["isSidechain"] = false;
    v["userType"] = "external";
    v["cwd"] = "/home/user/projects/app-" + std::to_string(pick(20));
    v["sessionId"] = uuid();
    v["version"] = "2.1." + std::to_string(pick(400));
    v["gitBranch"] = pick(2) ? "main" : "feature/json-reader";
    v["type"] = type;
    v["uuid"] = uuid();
    v["timestamp"] = timestamp();
    return v;
  }

  Value user_record() {
    Value v = base("user");
    if (pick(2)) {
      v["message"] = {{"role", "user"}, {"content", prose(5 + pick(60))}};
    } else {
      Value result = {{"type", "tool_result"},
                      {"tool_use_id", "toolu_" + uuid().substr(0, 24)},
                      {"content", prose(50 + pick(400))},
                      {"is_error", pick(10) == 0}};
      v["message"] = {{"role", "user"}, {"content", Value::array({result})}};
      v["toolUseResult"] = {{"stdout", prose(20 + pick(200))}, {"stderr", ""}, {"interrupted", false},
                            {"isImage", false}};
    }
    return v;
  }

  Value assistant_record() {
    Value v = base("assistant");
    Value content = Value::array();
    if (pick(3) == 0) content.push_back({{"type", "thinking"}, {"thinking", prose(30 + pick(120))},
                                         {"signature", std::string(120, 'A' + static_cast<char>(pick(26)))}});
    content.push_back({{"type", "text"}, {"text", prose(10 + pick(150))}});
    if (pick(2)) {
      content.push_back({{"type", "tool_use"},
                         {"id", "toolu_" + uuid().substr(0, 24)},
                         {"name", pick(2) ? "Bash" : "Edit"},
                         {"input",
                          {{"command", "cd /home/user && ls -la | grep \"x\""},
                           {"description", prose(6)},
                           {"timeout", 120000},
                           {"old_string", prose(15)},
                           {"new_string", prose(15)}}}});
    }
    v["message"] = {{"id", "msg_" + uuid().substr(0, 24)},
                    {"type", "message"},
                    {"role", "assistant"},
                    {"model", "claude-sonnet-4-5-20250929"},
                    {"content", content},
                    {"stop_reason", pick(2) ? Value("tool_use") : Value()},
                    {"usage",
                     {{"input_tokens", pick(5000)},
                      {"cache_creation_input_tokens", pick(20000)},
                      {"cache_read_input_tokens", pick(200000)},
                      {"output_tokens", pick(4000)},
                      {"service_tier", "standard"}}}};
    v["requestId"] = "req_" + uuid().substr(0, 24);
    return v;
  }

  Value rollout_record() {
    Value payload = {{"type", "function_call_output"},
                     {"call_id", "call_" + uuid().substr(0, 20)},
                     {"output", trovane::json::to_compact(Value{
                                    {"output", prose(40 + pick(300))},
                                    {"metadata", {{"exit_code", pick(3)}, {"duration_seconds", 0.001 * pick(90000)}}}})}};
    return Value{{"timestamp", timestamp()}, {"type", "response_item"}, {"payload", payload},
                 {"rate", {{"used_percent", 0.5 * pick(200)}, {"window_minutes", 300}, {"resets_in_seconds", -1}}}};
  }

  Value snapshot_record() {
    Value backups = Value::object();
    for (std::size_t i = 0, n = pick(6); i < n; ++i) {
      backups["src/file_" + std::to_string(i) + ".rs"] = {
          {"backupFileName", uuid() + "@v" + std::to_string(1 + pick(5))}, {"version", 1 + pick(5)},
          {"backupTime", timestamp()}};
    }
    return Value{{"type", "file-history-snapshot"}, {"messageId", uuid()},
                 {"snapshot", {{"messageId", uuid()}, {"trackedFileBackups", backups}, {"timestamp", timestamp()}}},
                 {"isSnapshotUpdate", pick(2) == 0}};
  }

  std::mt19937_64 rng_;
};

const std::string& corpus() {
  static const std::string text = Generator(42).lines(50u << 20);
  return text;
}

std::vector<std::string_view> split_lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  return lines;
}

const std::vector<std::string_view>& lines() {
  static const auto all = split_lines(corpus());
  return all;
}

void BM_Trovane(benchmark::State& state) {
  const auto& all = lines();
  std::size_t failures = 0;
  for (auto _ : state) {
    for (auto line : all) {
      auto v = trovane::json::parse(line);
      if (!v) ++failures;
      benchmark::DoNotOptimize(v);
    }
  }
  if (failures) state.SkipWithError("a generated line did not parse");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
  state.counters["lines"] = static_cast<double>(all.size());
}

void BM_Nlohmann(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (auto line : all) {
      auto v = nlohmann::json::parse(line, nullptr, false);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
  state.counters["lines"] = static_cast<double>(all.size());
}

BENCHMARK(BM_Trovane)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Nlohmann)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
