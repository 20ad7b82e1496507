// Writing into the OpenCode store through the real binary: import of an interchange
// file read back in order, switching with Claude Code both ways, rename and remove.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "opencode_test_store.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The id is also the transcript's file name, so one constant locates the fixture, places it in the
// store and names the session on the command line.
constexpr const char* kClaudeId = "6c609864-5c1f-474a-9431-42f094aba6d9";

// A conversation with two tool calls, one of which fails.
const char* kVintu =
    R"({"_trovane":{"converted_at":"2025-01-02T03:04:05Z","converted_from":"codex","source_provider":"codex","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"},"session":{"id":"s","title":"From elsewhere"},"type":"meta"})"
    "\n"
    R"({"content":{"blocks":[{"text":"list the files","type":"text"}]},"id":"m1","metadata":null,"parent_id":null,"role":"user","timestamp":"2025-01-02T03:04:05+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"text":"Looking.","type":"text"},{"id":"call_1","input":{"cmd":"ls"},"name":"shell","type":"tool_use"}]},"id":"m2","metadata":{"model":"gpt-5","usage":{"input_tokens":3,"output_tokens":4}},"parent_id":"m1","role":"assistant","timestamp":"2025-01-02T03:04:06.5+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"content":"a.txt","tool_use_id":"call_1","type":"tool_result"}]},"id":"m3","metadata":null,"parent_id":"m2","role":"tool","timestamp":"2025-01-02T03:04:07+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"id":"call_2","input":{"cmd":"cat b.txt"},"name":"shell","type":"tool_use"}]},"id":"m4","metadata":null,"parent_id":"m3","role":"assistant","timestamp":"2025-01-02T03:04:08+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"content":"No such file","is_error":true,"tool_use_id":"call_2","type":"tool_result"}]},"id":"m5","metadata":null,"parent_id":"m4","role":"tool","timestamp":"2025-01-02T03:04:09+00:00","turn_index":null,"type":"message"})"
    "\n"
    R"({"content":{"blocks":[{"text":"Only a.txt is there.","type":"text"}]},"id":"m6","metadata":null,"parent_id":"m5","role":"assistant","timestamp":"2025-01-02T03:04:10+00:00","turn_index":null,"type":"message"})"
    "\n";

// The id from "Imported session into OpenCode: {id}\nResume with: opencode --session {id}\n".
std::string imported_id(const RunResult& r) {
  // rfind with start 0 can match only at offset 0, so this is a prefix test. On a mismatch the
  // failure is recorded without stopping the caller, which goes on with an empty id.
  const std::string head = "Imported session into OpenCode: ";
  const auto nl = r.out.find('\n');
  if (r.out.rfind(head, 0) != 0 || nl == std::string::npos) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  const std::string id = r.out.substr(head.size(), nl - head.size());
  // Rebuilding the whole output from the extracted id makes the resume line carry the same id and
  // leaves no room for extra lines.
  EXPECT_EQ(r.out, head + id + "\nResume with: opencode --session " + id + "\n");
  EXPECT_EQ(id.rfind("ses_", 0), 0u) << id;
  return id;
}

// (role, block type, the block's text or content) for every block, in order.
std::vector<std::string> blocks_of(const json& session) {
  // Exported messages hold their blocks directly in "content", unlike the interchange lines above,
  // which nest them under "blocks". Optional fields are tested with contains first, since
  // operator[] on a const json must not be given an absent key. A failed result in a tool message
  // would come out as "tool tool_result No such file (error)".
  std::vector<std::string> out;
  for (const json& m : session["messages"]) {
    for (const json& b : m["content"]) {
      std::string what = m["role"].get<std::string>() + " " + b["type"].get<std::string>() + " ";
      if (b.contains("text")) what += b["text"].get<std::string>();
      if (b.contains("name")) what += b["name"].get<std::string>();
      if (b.contains("content"))
        what += b["content"].get<std::string>() + (b.value("is_error", false) ? " (error)" : "");
      out.push_back(what);
    }
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so each starts from its own HOME with the
// recorded session in the database and an empty project folder.
class OpenCodeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    make_opencode_store(home_, true);
    fs::create_directories(project());
  }
  fs::path project() const { return home_.path() / "work" / "proj"; }
  // The prefix "check" is reused by each call, so check.json is overwritten; the parsed value is
  // returned on its own and earlier results stay usable. Malformed JSON makes json::parse throw,
  // which fails the test.
  json exported(const std::string& provider, const std::string& id) {
    RunResult r = home_.run({"export", provider, id, "-o", "check", "-f", "json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(home_.read("check.json"));
  }

  TempHome home_;
};

TEST_F(OpenCodeWrite, ImportedSessionReadsBackInOrderWithResultsOnTheirCalls) {
  home_.write("in.vintu", kVintu);
  RunResult r = home_.run({"import", "opencode", (home_.path() / "in.vintu").string(), "-t", project().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string id = imported_id(r);

  // Run from the project folder without --all, the listing must leave out the recorded session,
  // which the same database also holds; hence the count of 1.
  RunResult listed = home_.run({"list"}, project());
  EXPECT_EQ(listed.out, "\nOpenCode (1 sessions):\n  " + id + " | From elsewhere | " +
                            as_listed(project().string()) + "\n\nTotal: 1 sessions shown\n");
  const json back = exported("opencode", id);
  // The six messages hold seven blocks, because m2 has both a text and a call. The results came in
  // under the role "tool" in m3 and m5 but read back as "assistant", each right after its call,
  // and the error flag of call_2 survives.
  EXPECT_EQ(blocks_of(back), (std::vector<std::string>{
                                 "user text list the files",
                                 "assistant text Looking.",
                                 "assistant tool_use shell",
                                 "assistant tool_result a.txt",
                                 "assistant tool_use shell",
                                 "assistant tool_result No such file (error)",
                                 "assistant text Only a.txt is there.",
                             }));
  // The project row the agent itself would use for a folder outside any repository.
  EXPECT_EQ(opencode_rows(opencode_db(home_), "SELECT project_id FROM session WHERE id = '" + id + "'"),
            (std::vector<std::string>{"global"}));
}

TEST_F(OpenCodeWrite, SwitchFromClaudeCodeAndBack) {
  home_.write(fs::path(".claude/projects/-home-user-agents-proj") / (std::string(kClaudeId) + ".jsonl"),
              fixture(fs::path("claude-code") / (std::string(kClaudeId) + ".jsonl")));
  // Exported before any switch, this is the reference for both later copies.
  const json source = exported("claude", kClaudeId);

  RunResult to_opencode = home_.run({"switch", "--claude2opencode", "-s", kClaudeId, "-t", project().string()});
  ASSERT_EQ(to_opencode.exit_code, 0) << to_opencode.err;
  const std::string id = switched_target(to_opencode, "Claude Code", "OpenCode", kClaudeId, "opencode --session ");
  const json in_opencode = exported("opencode", id);
  // Every text arrives in order; the tool result sits on the assistant message that
  // made the call, right after the text before the call.
  std::vector<std::string> texts;
  for (const std::string& b : blocks_of(source)) {
    if (b.find(" text ") != std::string::npos) texts.push_back(b);
  }
  std::vector<std::string> got_texts;
  int results_on_assistant = 0;
  for (const std::string& b : blocks_of(in_opencode)) {
    if (b.find(" text ") != std::string::npos) got_texts.push_back(b);
    // The comparison yields a bool that is added as 0 or 1: "assistant tool_result x" adds 1,
    // "tool tool_result x" adds 0.
    results_on_assistant += b.rfind("assistant tool_result ", 0) == 0;
  }
  EXPECT_EQ(got_texts, texts);
  EXPECT_GT(results_on_assistant, 0);

  // The way back starts from the id the first switch reported, so it converts the converted copy
  // and not the original transcript.
  RunResult to_claude = home_.run({"switch", "--opencode2claude", "-s", id, "-t", project().string()});
  ASSERT_EQ(to_claude.exit_code, 0) << to_claude.err;
  const std::string claude_id = switched_target(to_claude, "OpenCode", "Claude Code", id, "claude --resume ");
  const json in_claude = exported("claude", claude_id);
  EXPECT_EQ(in_claude["session"]["project_dir"], project().string());
  // The Claude Code side gives the tool result of an assistant message a record of its
  // own, which reads back with an empty text; the conversation's texts are all there.
  std::vector<std::string> claude_texts;
  for (const std::string& b : blocks_of(in_claude)) {
    // blocks_of puts a space after the type, so an empty text gives a string that ends in " text
    // ", such as "user text ". Those are dropped here; the reference list is not filtered this
    // way.
    if (b.find(" text ") != std::string::npos && !b.ends_with(" text ")) claude_texts.push_back(b);
  }
  EXPECT_EQ(claude_texts, texts);
}

TEST_F(OpenCodeWrite, SwitchTheAgentsSessionIntoClaudeCode) {
  RunResult r = home_.run({"switch", "--opencode2claude", "-s", kOpenCodeId, "-t", project().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string claude_id = switched_target(r, "OpenCode", "Claude Code", kOpenCodeId, "claude --resume ");
  const json in_claude = exported("claude", claude_id);
  const std::vector<std::string> blocks = blocks_of(in_claude);
  // Must stop the test, since front and back on an empty vector are undefined.
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), "user text \"Say hello and run echo (real-47a63a)\"");
  EXPECT_EQ(blocks.back(), "assistant text Final answer from the fake model.");
}

TEST_F(OpenCodeWrite, RenameAndRemove) {
  RunResult renamed = home_.run({"rename", "opencode", kOpenCodeId, "Better title"});
  ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, std::string("Renamed session in OpenCode: ") + kOpenCodeId + " -> Better title\n");
  // --all lifts the limit to the working folder, so the check does not depend on where the
  // recorded session was made.
  RunResult listed = home_.run({"list", "--all", "--opencode"});
  EXPECT_NE(listed.out.find(std::string(kOpenCodeId) + " | Better title | "), std::string::npos) << listed.out;

  // ".." would name the parent folder if an id were used as a path. It must be refused with its
  // own message, not as an unknown session, and leave the database in place.
  RunResult bad = home_.run({"remove", "opencode", ".."});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "Error: Invalid OpenCode session id: ..\n");
  EXPECT_TRUE(fs::exists(opencode_db(home_)));

  RunResult removed = home_.run({"remove", "opencode", kOpenCodeId});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, std::string("Removed session from OpenCode: ") + kOpenCodeId + "\n");
  EXPECT_EQ(home_.run({"list", "--all", "--opencode"}).out, "No sessions found.\n");
  // Removing a session has to take its messages along; the count is 0 because the recorded session
  // was the only one in the store.
  EXPECT_EQ(opencode_rows(opencode_db(home_), "SELECT count(*) FROM message"), (std::vector<std::string>{"0"}));
}

TEST_F(OpenCodeWrite, ImportWithoutTheAgentsDatabaseFails) {
  // Only the file goes; its folder stays from SetUp, so the refusal has to depend on the database
  // itself.
  fs::remove(opencode_db(home_));
  home_.write("in.vintu", kVintu);
  RunResult r = home_.run({"import", "opencode", (home_.path() / "in.vintu").string(), "-t", project().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Failed to write to OpenCode SQLite database: OpenCode database does not exist: " +
                       opencode_db(home_).string() +
                       ". Please launch OpenCode once to initialize storage before importing.\n");
  // SQLite can create a database on opening it, so this makes sure the refused import left no
  // empty file behind.
  EXPECT_FALSE(fs::exists(opencode_db(home_)));
}

}  // namespace
}  // namespace trovane::e2e
