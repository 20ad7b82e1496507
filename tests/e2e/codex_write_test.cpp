// Writing into the Codex store through the real binary: import of an interchange
// file, switch from Claude Code to Codex and back, rename and remove.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Id of the Claude Code fixture session. It names the fixture file and is also the id passed to
// export and switch, so the two must stay equal.
constexpr const char* kClaudeId = "6c609864-5c1f-474a-9431-42f094aba6d9";

// The id from "Imported session into Codex (OpenAI): {id}\nResume with: codex resume {id}\n".
std::string imported_id(const RunResult& r) {
  const std::string head = "Imported session into Codex (OpenAI): ";
  // With position 0, rfind can match only at the start, so this is a prefix test. The size check
  // matters because substr would quietly return a shorter id. ADD_FAILURE records the failure
  // without leaving the test, so callers can see the empty string as well.
  if (r.out.rfind(head, 0) != 0 || r.out.size() < head.size() + 36) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  const std::string id = r.out.substr(head.size(), 36);
  // Rebuilding the whole output from the one id catches a different id in the resume line as well
  // as extra text.
  EXPECT_EQ(r.out, head + id + "\nResume with: codex resume " + id + "\n");
  return id;
}

// The target id from a switch's output, checking the whole text.
std::string switched_id(const RunResult& r, const std::string& from, const std::string& to,
                        const std::string& source, const std::string& resume) {
  const std::string head = "Switched from " + from + " to " + to + "\n  Source: " + source + "\n  Target: ";
  if (r.out.rfind(head, 0) != 0) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  // The id runs up to the next newline and its length is not checked here. Without a newline,
  // substr takes the rest and the comparison below fails.
  const std::string id = r.out.substr(head.size(), r.out.find('\n', head.size()) - head.size());
  EXPECT_EQ(r.out, head + id + "\n  Resume: " + resume + " " + id + "\n");
  return id;
}

// Role and text of every text block of the user and assistant messages, in order.
std::vector<std::string> conversation_texts(const json& session) {
  std::vector<std::string> out;
  for (const json& m : session["messages"]) {
    const std::string role = m["role"];
    if (role != "user" && role != "assistant") continue;
    for (const json& block : m["content"]) {
      // The role is part of each entry, as in "user:hello", so the same text under the other role
      // does not count as equal.
      if (block["type"] == "text") out.push_back(role + ":" + block["text"].get<std::string>());
    }
  }
  return out;
}

// Gives each test its own HOME with one Claude Code session and an existing project folder. SetUp
// writes nothing below .codex, so the Codex sessions come from the import or switch a test runs.
class CodexWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".claude/projects/-home-user-agents-proj") / (std::string(kClaudeId) + ".jsonl"),
                fixture(fs::path("claude-code") / (std::string(kClaudeId) + ".jsonl")));
    // Import refuses a target directory that does not exist, so the folder has to be there before
    // any "-t".
    fs::create_directories(project());
  }
  fs::path project() const { return home_.path() / "work" / "proj"; }
  RunResult run(const std::vector<std::string>& args) const { return home_.run(args); }
  // The command adds ".json" to the prefix, and the relative path lands in HOME because run starts
  // there. A failed export that leaves no file reads as an empty string, on which json::parse
  // throws and ends the test. Use a new prefix for each call within a test so that no earlier
  // result is read.
  json exported(const std::string& provider, const std::string& id, const std::string& prefix) const {
    RunResult r = run({"export", provider, id, "-o", prefix, "-f", "json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(home_.read(prefix + ".json"));
  }
  // Goes through the interchange file, from export to import. Calling it twice gives two Codex
  // sessions with different ids but the same content, which the removal test relies on. Returns an
  // empty string when the import output is not as expected.
  std::string import_vintu() const {
    RunResult exported = run({"export", "claude", kClaudeId, "-o", "claude", "-f", "vintu"});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    RunResult imported = run({"import", "codex", "claude.vintu", "-t", project().string()});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    return imported_id(imported);
  }
  // Reads the file anew on every call, so the result reflects the last command run.
  std::string index() const { return home_.read(".codex/session_index.jsonl"); }

  TempHome home_;
};

TEST_F(CodexWrite, AnInterchangeFileImportsAsAListedSessionThatExportsBack) {
  const std::string id = import_vintu();
  ASSERT_FALSE(id.empty());
  RunResult listed = run({"list", "--all", "--codex"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("  " + id + " | "), std::string::npos) << listed.out;
  // The listing may shorten a long path, so the expected text goes through as_listed; the raw
  // temporary path might not be found.
  EXPECT_NE(listed.out.find(" | " + as_listed(project().string()) + "\n"), std::string::npos) << listed.out;

  const json original = exported("claude", kClaudeId, "original");
  const json back = exported("codex", id, "back");
  // Id and project folder must be those of the import, while the title must come from the source
  // session.
  EXPECT_EQ(back["session"]["id"], id);
  EXPECT_EQ(back["session"]["project_dir"], project().string());
  EXPECT_EQ(back["session"]["title"], original["session"]["title"]);
  // Compares just the opening text; the switch test below checks the full order.
  EXPECT_EQ(conversation_texts(back).front(), conversation_texts(original).front());
}

TEST_F(CodexWrite, SwitchToCodexAndBackKeepsEveryUserAndAssistantText) {
  RunResult to_codex = run({"switch", "--claude2codex", "-s", kClaudeId, "-t", project().string()});
  ASSERT_EQ(to_codex.exit_code, 0) << to_codex.err;
  const std::string codex_id = switched_id(to_codex, "Claude Code", "Codex (OpenAI)", kClaudeId, "codex resume");
  ASSERT_EQ(codex_id.size(), 36u);

  RunResult to_claude = run({"switch", "--codex2claude", "-s", codex_id, "-t", project().string()});
  ASSERT_EQ(to_claude.exit_code, 0) << to_claude.err;
  const std::string claude_id =
      switched_id(to_claude, "Codex (OpenAI)", "Claude Code", codex_id, "claude --resume");
  ASSERT_EQ(claude_id.size(), 36u);

  const std::vector<std::string> original = conversation_texts(exported("claude", kClaudeId, "a"));
  const std::vector<std::string> via_codex = conversation_texts(exported("codex", codex_id, "b"));
  const std::vector<std::string> round_trip = conversation_texts(exported("claude", claude_id, "c"));
  // With no original texts, the loop below would compare 0 with 0 and pass without checking
  // anything.
  ASSERT_FALSE(original.empty());
  // Every original text, in order, among the texts after each leg (tool calls and
  // results come back as further texts).
  for (const auto* after : {&via_codex, &round_trip}) {
    // Counts how many originals have been met in order. For originals A, B and a result A, tool,
    // B, it goes 1, 1, 2 and matches the size; for B, A it stops at 1 and fails.
    std::size_t at = 0;
    for (const std::string& text : *after) {
      if (at < original.size() && text == original[at]) ++at;
    }
    EXPECT_EQ(at, original.size()) << ::testing::PrintToString(*after);
  }
}

TEST_F(CodexWrite, SwitchWithoutASessionIdTakesTheLatestOfTheWorkingDirectory) {
  const std::string id = import_vintu();
  // Runs in the project folder with neither -s nor -t, so the session must be found from the
  // working directory. switched_id expects the imported id on the Source line, which proves the
  // right one was taken.
  RunResult r = home_.run({"switch", "--codex2claude"}, project());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(switched_id(r, "Codex (OpenAI)", "Claude Code", id, "claude --resume").empty());
}

TEST_F(CodexWrite, RenameThenListShowsTheNewTitle) {
  const std::string id = import_vintu();
  RunResult renamed = run({"rename", "codex", id, "Fresh name"});
  ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "Renamed session in Codex (OpenAI): " + id + " -> Fresh name\n");
  RunResult listed = run({"list", "--all", "--codex"});
  // Id and title are matched as neighbouring columns, so the new name elsewhere in the output is
  // not enough.
  EXPECT_NE(listed.out.find("  " + id + " | Fresh name | "), std::string::npos) << listed.out;
}

TEST_F(CodexWrite, RemoveLeavesOtherSessionsAndIndexLinesByteForByte) {
  const std::string keep = import_vintu();
  const std::string gone = import_vintu();
  // A line with other spacing and key order than compact JSON. Parsing and rewriting the index
  // would change its bytes, which the comparison after the removal would show.
  home_.write(".codex/session_index.jsonl", index() + "{\"thread_name\": \"foreign\", \"id\": \"zzz\"}\n");
  fs::path keep_file;
  for (const auto& e : fs::recursive_directory_iterator(home_.path() / ".codex/sessions")) {
    if (e.path().filename().string().find(keep) != std::string::npos) keep_file = e.path();
  }
  const std::string keep_bytes = home_.read(keep_file);
  // The expected index is the current one minus the lines that mention the removed id. It has to
  // be built before the removal, as does the copy of the kept rollout.
  std::string expected_index;
  std::istringstream lines(index());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(gone) == std::string::npos) expected_index += line + "\n";
  }

  RunResult removed = run({"remove", "codex", gone});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Removed session from Codex (OpenAI): " + gone + "\n");
  EXPECT_EQ(index(), expected_index);
  EXPECT_EQ(home_.read(keep_file), keep_bytes);
  RunResult listed = run({"list", "--all", "--codex"});
  EXPECT_NE(listed.out.find(keep), std::string::npos);
  EXPECT_EQ(listed.out.find(gone), std::string::npos);

  // The first eight characters of an existing id must not select that session, and its file must
  // stay unchanged.
  RunResult again = run({"remove", "codex", keep.substr(0, 8)});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "Error: Codex session not found: " + keep.substr(0, 8) + "\n");
  EXPECT_EQ(home_.read(keep_file), keep_bytes);
}

}  // namespace
}  // namespace trovane::e2e
