// Switching between Codex and OpenCode through the real binary, both ways, over the
// sessions both agents recorded themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "opencode_test_store.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCodexId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
constexpr const char* kRollout = "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";

// The texts of every text block, in order, and how many tool results sit on
// assistant messages.
struct Blocks {
  std::vector<std::string> texts;
  int results_on_assistant = 0;
};
Blocks blocks_of(const json& session) {
  Blocks out;
  for (const json& m : session["messages"]) {
    for (const json& b : m["content"]) {
      if (b["type"] == "text") out.texts.push_back(b["text"]);
      out.results_on_assistant += b["type"] == "tool_result" && m["role"] == "assistant";
    }
  }
  return out;
}

class OpenCodeCodex : public ::testing::Test {
 protected:
  void SetUp() override {
    make_opencode_store(home_, true);
    home_.write(fs::path(".codex/sessions/2026/12/21") / kRollout, fixture(fs::path("codex") / kRollout));
    home_.write(".codex/session_index.jsonl", fixture("codex/session_index.jsonl"));
    fs::create_directories(project());
  }
  fs::path project() const { return home_.path() / "work" / "proj"; }
  json exported(const std::string& provider, const std::string& id) {
    RunResult r = home_.run({"export", provider, id, "-o", "check", "-f", "json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(home_.read("check.json"));
  }

  TempHome home_;
};

TEST_F(OpenCodeCodex, CodexSessionIntoOpenCode) {
  json codex = exported("codex", kCodexId);
  // The rollout's own system prompt stays behind; the conversation crosses over.
  ASSERT_EQ(codex["messages"][0]["role"], "system");
  codex["messages"].erase(0);
  const Blocks source = blocks_of(codex);
  ASSERT_FALSE(source.texts.empty());
  RunResult r = home_.run({"switch", "--codex2opencode", "-s", kCodexId, "-t", project().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string id = switched_target(r, "Codex (OpenAI)", "OpenCode", kCodexId, "opencode --session ");
  const Blocks target = blocks_of(exported("opencode", id));
  // The Codex reading keeps the messages of the rollout (its shell call is no message),
  // so the texts are what crosses over; each arrives in order.
  EXPECT_EQ(target.texts, source.texts);
  EXPECT_EQ(target.results_on_assistant, source.results_on_assistant);
}

TEST_F(OpenCodeCodex, OpenCodeSessionIntoCodex) {
  RunResult r = home_.run({"switch", "--opencode2codex", "-s", kOpenCodeId, "-t", project().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string id = switched_target(r, "OpenCode", "Codex (OpenAI)", kOpenCodeId, "codex resume ");
  const Blocks target = blocks_of(exported("codex", id));
  const std::vector<std::string> expected = {"\"Say hello and run echo (real-47a63a)\"", "I will run a command.",
                                             "Final answer from the fake model."};
  std::vector<std::string> texts;
  for (const std::string& t : target.texts) {
    if (std::find(expected.begin(), expected.end(), t) != expected.end()) texts.push_back(t);
  }
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace trovane::e2e
