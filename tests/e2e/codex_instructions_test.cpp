// Codex's own system prompt through the real binary: an export keeps it, an import back
// into Codex keeps it as the session's base instructions, and a switch into Claude Code
// or OpenCode leaves it behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "opencode_test_store.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
// The file name ends in kId. The lookup in file_with relies on names that hold the session id.
constexpr const char* kRollout = "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";
// Just the beginning of the prompt, enough to search for. The full text is taken from the recorded
// file where it has to match exactly.
constexpr const char* kPrompt = "You are a coding agent running in the Codex CLI";

// Blank lines are skipped, since json::parse throws on empty input.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(json::parse(line));
  }
  return out;
}

// The `base_instructions` text of a rollout's first session header.
std::string instructions_of(const std::string& rollout) {
  // The first session_meta line decides and later ones are not looked at. Without one, the failure
  // is recorded and an empty text returned, so a comparison with the real prompt fails too.
  for (const json& line : json_lines(rollout)) {
    if (line["type"] == "session_meta") return line["payload"]["base_instructions"]["text"];
  }
  ADD_FAILURE() << "no session header";
  return {};
}

class CodexInstructions : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".codex/sessions/2026/12/21") / kRollout, fixture(fs::path("codex") / kRollout));
    home_.write(".codex/session_index.jsonl", fixture("codex/session_index.jsonl"));
    fs::create_directories(project());
  }
  fs::path project() const { return home_.path() / "work" / "proj"; }
  // The one file below `dir` (recursively) whose name holds `id`.
  std::string file_with(const fs::path& dir, const std::string& id) const {
    // Returns the first match, and the order of the walk is unspecified, so `id` should occur in
    // the name of one file only. The entries have full paths, which are made relative to the home
    // for reading.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path() / dir)) {
      if (entry.is_regular_file() && entry.path().filename().string().find(id) != std::string::npos) {
        return home_.read(fs::relative(entry.path(), home_.path()));
      }
    }
    ADD_FAILURE() << "no file for " << id << " below " << dir;
    return {};
  }

  TempHome home_;
};

TEST_F(CodexInstructions, VintuExportAndImportBackIntoCodexKeepThePromptByteForByte) {
  // The expected text comes from the recorded file, not from the copy in the home, so nothing the
  // binary does there can shift it.
  const std::string original = instructions_of(fixture(fs::path("codex") / kRollout));
  ASSERT_TRUE(original.starts_with(kPrompt));

  RunResult exported = home_.run({"export", "codex", kId, "-o", "out", "-f", "vintu"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const std::vector<json> lines = json_lines(home_.read("out.vintu"));
  ASSERT_GE(lines.size(), 2u);
  const json& system = lines[1];  // the meta line, then the messages in order
  EXPECT_EQ(system["role"], "system");
  // The metadata type marks this system message as the base instructions.
  EXPECT_EQ(system["metadata"]["type"], "base_instructions");
  EXPECT_EQ(system["content"]["blocks"][0]["text"].get<std::string>(), original);

  RunResult imported = home_.run({"import", "codex", "out.vintu", "-t", project().string()});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const std::string head = "Imported session into Codex (OpenAI): ";
  ASSERT_EQ(imported.out.rfind(head, 0), 0u) << imported.out;
  const std::string id = imported.out.substr(head.size(), 36);
  // With the old id, file_with could return the original rollout, and the last check would pass
  // without the import having written anything.
  ASSERT_NE(id, kId);
  EXPECT_EQ(instructions_of(file_with(".codex/sessions", id)), original);
}

TEST_F(CodexInstructions, SwitchIntoClaudeCodeAndOpenCodeLeavesThePromptBehind) {
  RunResult to_claude = home_.run({"switch", "--codex2claude", "-s", kId, "-t", project().string()});
  ASSERT_EQ(to_claude.exit_code, 0) << to_claude.err;
  const std::string claude_id =
      switched_target(to_claude, "Codex (OpenAI)", "Claude Code", kId, "claude --resume ");
  // An empty id would match the name of any file, as find returns 0 for an empty string. The
  // length check has to come before the lookup.
  ASSERT_EQ(claude_id.size(), 36u);
  const std::string claude_file = file_with(".claude/projects", claude_id);
  EXPECT_EQ(claude_file.find(kPrompt), std::string::npos);
  // The user's prompt must be there. Otherwise an empty or wrong file would also pass the check
  // that the system prompt is missing.
  EXPECT_NE(claude_file.find("Say hello and run echo (tui-19b516)"), std::string::npos);

  make_opencode_store(home_, false);
  RunResult to_opencode = home_.run({"switch", "--codex2opencode", "-s", kId, "-t", project().string()});
  ASSERT_EQ(to_opencode.exit_code, 0) << to_opencode.err;
  const std::string opencode_id =
      switched_target(to_opencode, "Codex (OpenAI)", "OpenCode", kId, "opencode --session ");
  // Collects the data of both tables for the new session in one list, as the prompt could have
  // ended up in a part or in a message.
  const std::vector<std::string> rows =
      opencode_rows(opencode_db(home_), "SELECT data FROM part WHERE session_id = '" + opencode_id +
                                            "' UNION ALL "
                                            "SELECT data FROM message WHERE session_id = '" +
                                            opencode_id + "'");
  // The loop below would pass on an empty list, so the switch must have stored something first.
  ASSERT_FALSE(rows.empty());
  for (const std::string& row : rows) EXPECT_EQ(row.find(kPrompt), std::string::npos) << row.substr(0, 200);
}

}  // namespace
}  // namespace trovane::e2e
