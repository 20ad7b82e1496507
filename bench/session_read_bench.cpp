// Reading a large pretty .json session: the typed reader straight from the text,
// against a plain nlohmann::json::parse of the same text, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "model/session.hpp"

namespace {

using namespace trovane;

// Builds one pretty-printed session of about 100 MiB in memory and gives the same string to two
// parsers. The first benchmark to ask for the text pays for building it, before its timed loop
// starts, and the other reuses it. Messages depend only on their index, so every run parses the
// same content. Both report bytes per second over the same size, which makes their figures
// directly comparable.
constexpr std::size_t kTargetBytes = 100u * 1024u * 1024u;

// Returns at least `n` bytes, ending with the word that reaches the size. The step of 7 shares no
// factor with the 17 words, so all of them come up before one repeats; `n` shifts the start, so
// 300 begins at index 11.
std::string paragraph(std::size_t n) {
  std::string text;
  static const char* const words[] = {
      "the", "parser",  "reads",   "each",   "field", "in",     "place,",          "with", "\"quoted\"", "text",
      "and", "ünïcode", "lines\n", "tabs\t", "value", "{x: 1}", "path/to/file.cpp"};
  for (std::size_t i = 0; text.size() < n; ++i) {
    text += words[(i * 7 + n) % (sizeof(words) / sizeof(words[0]))];
    text += ' ';
  }
  return text;
}

TrovaneMessage make_message(std::size_t i) {
  TrovaneMessage m;
  m.id = "msg-" + std::to_string(i);
  // The remainder keeps the nanoseconds below one second while varying their digits: i = 1000
  // gives 3000.
  m.timestamp =
      DateTime{1700000000 + static_cast<std::int64_t>(i), static_cast<std::uint32_t>((i * 1000003) % 1000000000)};
  // Four messages form a turn: user, assistant with a tool call, tool result, closing assistant.
  // Messages 4 to 7 are turn 1.
  m.turn_index = static_cast<std::uint32_t>(i / 4);
  if (i % 4 == 0) {
    m.role = Role::User;
    m.content.push_back(ContentBlock::Text{paragraph(400 + i % 300)});
  } else if (i % 4 == 1) {
    m.role = Role::Assistant;
    m.content.push_back(ContentBlock::Thinking{paragraph(300), std::string("c2lnbmF0dXJl")});
    m.content.push_back(ContentBlock::Text{paragraph(600)});
    // The call id carries this message's index, and the next message answers with i - 1: message 6
    // refers to call_5.
    m.content.push_back(ContentBlock::ToolUse{
        "call_" + std::to_string(i), "shell",
        json::Value{
            {"command", {"bash", "-lc", paragraph(80)}}, {"timeout", 120000}, {"workdir", "/home/u/proj"}}});
    MessageMetadata meta;
    meta.source = SourceMetadata{"codex", "resp_" + std::to_string(i), std::string("assistant")};
    meta.model = "gpt-5";
    // The total stays the sum of the first two counts for every i.
    meta.usage = TokenUsage{1200 + i, 300, 1500 + i};
    meta.extra = json::Value{{"phase", "final"}, {"cost", 0.0125}};
    m.metadata = std::move(meta);
    // This branch starts at i = 1, so the subtraction cannot wrap.
    m.parent_id = "msg-" + std::to_string(i - 1);
  } else if (i % 4 == 2) {
    m.role = Role::Tool;
    m.content.push_back(ContentBlock::ToolResult{"call_" + std::to_string(i - 1), paragraph(1500), false});
  } else {
    m.role = Role::Assistant;
    m.content.push_back(ContentBlock::Text{paragraph(800)});
    m.content.push_back(ContentBlock::File{"/home/u/proj/src/main.cpp", paragraph(200)});
  }
  return m;
}

const std::string& session_text() {
  static const std::string text = [] {
    TrovaneSession s;
    s.meta = {"1.0",       "codex", DateTime{1700000000, 123456789}, "0.1.4",
              "rollout-1", "codex", std::string("trovane-cli")};
    s.session.id = "bench-session";
    s.session.title = "A long session";
    s.session.tags = std::vector<std::string>{"bench"};
    // Grow until the pretty text reaches the target size.
    std::string out;
    std::size_t per_message = 0;
    // 64 messages are 16 full cycles of the four kinds, so the average reflects the real mix.
    for (std::size_t i = 0; i < 64; ++i) s.messages.push_back(make_message(i));
    {
      json::Writer w(out, "  ");
      (void)s.serialize_pretty(w);
      per_message = out.size() / s.messages.size();
    }
    // Indexes continue after the sample. At 2,000 bytes per message the total would be 52,428
    // messages; the final size is close to the target, not exact.
    for (std::size_t i = s.messages.size(); i < kTargetBytes / per_message; ++i)
      s.messages.push_back(make_message(i));
    // Drops the sample so that the text holds a single document.
    out.clear();
    json::Writer w(out, "  ");
    if (!s.serialize_pretty(w)) std::abort();
    std::fprintf(stderr, "session text: %zu bytes, %zu messages\n", out.size(), s.messages.size());
    return out;
  }();
  return text;
}

void BM_TrovaneSessionDeserializeText(benchmark::State& state) {
  const std::string& text = session_text();
  for (auto _ : state) {
    auto session = TrovaneSession::deserialize_text(text);
    if (!session) {
      // After SkipWithError the loop must be left at once, and there is no session to read.
      state.SkipWithError(session.error().text().c_str());
      break;
    }
    // The session is destroyed within each iteration, so freeing it is part of the time, as it is
    // for the value in the other benchmark.
    benchmark::DoNotOptimize(session->messages.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannJsonParse(benchmark::State& state) {
  const std::string& text = session_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each benchmark repeats for at least three seconds, as a single parse of this size gives too few
// samples.
BENCHMARK(BM_TrovaneSessionDeserializeText)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_NlohmannJsonParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
