// JSON text to values, line by line, with the program's own reader against simdjson's
// DOM parser (the anchor) on the 200 MiB Claude Code session of the export benchmark
// and on 50 MB of mixed agent records; the value type's own parser for reference, and
// the same values built with no text read, the floor under any reader of this type.
//
// Pairs run in turn in this process; the values our reader gives are folded into a
// digest and compared with the one the reader gave before it was made faster.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "json/testing/generated_lines.hpp"
#include "pairs.hpp"

namespace {

using trovane::json::Value;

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our reader over every line, values built and dropped as a record reader does.
double ours(const std::vector<std::string_view>& lines) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t failures = 0;
  for (auto line : lines) {
    auto v = trovane::json::parse(line);
    if (!v) ++failures;
    benchmark::DoNotOptimize(v);
  }
  return failures ? -1 : seconds_since(start);
}

// Our reader checking every line without building values: the scanning alone.
double ours_skip(const std::vector<std::string_view>& lines) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t failures = 0;
  for (auto line : lines) {
    trovane::json::Reader r(line);
    if (!r.skip_value() || !r.finish()) ++failures;
  }
  return failures ? -1 : seconds_since(start);
}

// The values of every line built and dropped again with no text read at all (each
// copied from the value parsed before): the floor of building nlohmann values, one
// allocation per string, member and container, under any reader of text.
double values_alone(const std::vector<Value>& values) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& value : values) {
    Value copy = value;
    benchmark::DoNotOptimize(copy);
  }
  return seconds_since(start);
}

// simdjson's DOM parser over the whole text as a document stream.
double simdjson_many(const simdjson::padded_string& text, std::size_t expected) {
  static simdjson::dom::parser parser;
  const auto start = std::chrono::steady_clock::now();
  simdjson::dom::document_stream docs;
  if (parser.parse_many(text).get(docs)) return -1;
  std::size_t count = 0;
  for (auto doc : docs) {
    simdjson::dom::element e;
    if (doc.get(e)) return -1;
    benchmark::DoNotOptimize(e);
    ++count;
  }
  return count == expected ? seconds_since(start) : -1;
}

// simdjson's DOM parser once per line (the text's own bytes serve as its padding).
double simdjson_lines(const simdjson::padded_string& text, const std::vector<std::string_view>& lines,
                      const std::string& source) {
  static simdjson::dom::parser parser;
  const auto start = std::chrono::steady_clock::now();
  for (auto line : lines) {
    const char* p = text.data() + (line.data() - source.data());
    simdjson::dom::element e;
    if (parser.parse(p, line.size(), false).get(e)) return -1;
    benchmark::DoNotOptimize(e);
  }
  return seconds_since(start);
}

double nlohmann_lines(const std::vector<std::string_view>& lines) {
  const auto start = std::chrono::steady_clock::now();
  for (auto line : lines) {
    auto v = nlohmann::json::parse(line, nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  return seconds_since(start);
}

std::uint64_t values_digest(const std::vector<std::string_view>& lines) {
  std::uint64_t h = bench::kFnvBasis;
  for (auto line : lines) {
    auto v = trovane::json::parse(line);
    h = bench::fnv1a(h, v ? v->dump() : "E " + v.error().text());
    h = bench::fnv1a(h, "\n");
  }
  return h;
}

// Digests of the values the reader gave for these inputs before its fast paths.
constexpr std::uint64_t kClaudeDigest = 0x2681994f53337f62;
constexpr std::uint64_t kAgentDigest = 0x6879e4309a6dc573;

bool compare(const char* name, const std::string& text, int rounds, bool with_nlohmann, bool with_floor,
             std::uint64_t expected) {
  const auto lines = split_lines(text);
  const simdjson::padded_string padded(text);
  std::printf("\n%s: %.1f MiB, %zu lines\n", name, text.size() / 1048576.0, lines.size());
  const std::uint64_t digest = values_digest(lines);
  const bool same = digest == expected;
  std::printf("  values digest %016" PRIx64 " %s\n", digest,
              same ? "(as before)" : "DIFFERS from the stored digest");

  bench::Contender a{"trovane json::parse per line", [&] { return ours(lines); }};
  bench::Contender b{"simdjson DOM parse_many", [&] { return simdjson_many(padded, lines.size()); }};
  bench::Contender c{"simdjson DOM parse per line", [&] { return simdjson_lines(padded, lines, text); }};
  bench::Contender d{"nlohmann::json::parse per line", [&] { return nlohmann_lines(lines); }};
  bench::Contender e{"trovane skip_value per line", [&] { return ours_skip(lines); }};
  std::vector<Value> values;
  if (with_floor) {
    values.reserve(lines.size());
    for (auto line : lines) values.push_back(trovane::json::parse(line).value_or(Value()));
  }
  bench::Contender f{"same values built, no text (floor)", [&] { return values_alone(values); }};
  std::vector<bench::Contender*> all{&a, &b, &c, &e};
  if (with_nlohmann) all.push_back(&d);
  if (with_floor) all.push_back(&f);
  if (!bench::run_rounds(all, rounds)) return false;
  for (auto* x : all) bench::print_times(*x);
  const bool ok = bench::print_ratio(a, b, 1.5);
  bench::print_ratio(a, c, 1.5);
  if (with_nlohmann) bench::print_ratio(a, d, 1.0);
  if (with_floor) bench::print_ratio(f, b, 0);
  return ok && same;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::printf("simdjson implementation: %s\n", simdjson::get_active_implementation()->name().c_str());
  bool ok = true;
  {
    const std::string session = trovane::json::testing::claude_session("big-session", std::size_t{200} << 20, 2);
    ok &=
        compare("Claude Code session (the export benchmark's file)", session, rounds, false, true, kClaudeDigest);
  }
  {
    const std::string records = trovane::json::testing::AgentRecords(42).lines(50u << 20);
    ok &= compare("mixed agent records", records, rounds, true, false, kAgentDigest);
  }
  return ok ? 0 : 1;
}
