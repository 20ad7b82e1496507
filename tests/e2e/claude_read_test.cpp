// list, find and export through the binary over a Claude Code store that mixes a real
// session, sessions of other folders and damaged files; none of them changes the store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "6c609864-5c1f-474a-9431-42f094aba6d9";

std::string fixture() {
  return e2e::fixture(fs::path("claude-code") / (std::string(kId) + ".jsonl"));
}

// Every file below the store with its bytes and time of change.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string value = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      value += s.str();
    }
    out[entry.path().string()] = value;
  }
  return out;
}

class ClaudeReadStore : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".claude/projects/-home-user-agents-proj") / (std::string(kId) + ".jsonl"), fixture());
    fs::create_directories(home_.path() / "work");
    work_ = home_.path().string() + "/work";
    // A session of the working folder, titled by a custom-title record at its end.
    home_.write(
        ".claude/projects/-work/w1.jsonl",
        R"({"type":"user","sessionId":"w1","cwd":")" + work_ +
            R"(","timestamp":"2024-05-01T10:00:00Z","message":{"role":"user","content":"first prompt"}})"
            "\r\n"
            R"({"type":"api-request-blob","message":{"role":"user","content":"copied prompt"}})"
            "\r\n"
            R"({"type":"custom-title","customTitle":"  Work title  ","timestamp":"2024-05-01T11:00:00+01:00"})"
            "\r\n");
    // Damaged and foreign entries that must not disturb the listing.
    std::string binary;
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 131) % 256);
    home_.write(".claude/projects/-work/binary.jsonl", binary);
    home_.write(".claude/projects/-work/truncated.jsonl",
                R"({"type":"user","sessionId":"t1","message":{"role":"user","content":"cut"}})"
                "\n{\"type\":\"us");
    home_.write(".claude/projects/-work/agent-a1.jsonl", R"({"sessionId":"agent"})"
                                                         "\n");
    home_.write(".claude/projects/-work/w1/subagents/x/deep.jsonl", R"({"sessionId":"deep"})"
                                                                    "\n");
    home_.write(".claude/projects/-work/notes.JSONL", R"({"sessionId":"caps"})"
                                                      "\n");
    home_.write(".claude/projects/-work/bad-utf8.jsonl",
                R"({"type":"user","sessionId":"u8","cwd":"/w/u8","message":{"role":"user","content":"fine"}})"
                "\n\xC3\x28\n");
    fs::create_directories(home_.path() / ".claude/projects/-work/dir.jsonl");
  }

  RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) const {
    return home_.run(args, cwd);
  }
  fs::path store() const { return home_.path() / ".claude" / "projects"; }

  TempHome home_;
  std::string work_;
};

TEST_F(ClaudeReadStore, ListShowsTheReadableSessionsNewestFirst) {
  const auto before = snapshot(store());
  const RunResult all = run({"list", "--all"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err, "");
  // The binary file has no line that is UTF-8, so it lists as an empty session named
  // after the file; the line that is not UTF-8 in "bad-utf8" is passed over.
  EXPECT_EQ(all.out,
            "\nClaude Code (4 sessions):\n"
            "  " +
                std::string(kId) +
                " | Please say hello interactively | /home/user/agents/proj\n"
                "  w1 | Work title | " +
                as_listed(work_) +
                "\n"
                "  u8 | fine | /w/u8\n"
                "  binary | (untitled) | (no dir)\n"
                "\nTotal: 4 sessions shown\n");

  const RunResult here = run({"list"}, home_.path() / "work");
  EXPECT_EQ(here.exit_code, 0) << here.err;
  EXPECT_EQ(here.out, "\nClaude Code (1 sessions):\n  w1 | Work title | " + as_listed(work_) +
                          "\n\nTotal: 1 sessions shown\n");
  EXPECT_EQ(snapshot(store()), before);
}

TEST_F(ClaudeReadStore, FindMatchesIdsTitlesAndFolders) {
  const auto before = snapshot(store());
  const std::string real_row =
      "  " + std::string(kId) + " | Please say hello interactively | /home/user/agents/proj\n";
  EXPECT_EQ(run({"find", "-s", "6c609864"}).out,
            "\nClaude Code (1 matches):\n" + real_row + "\nTotal: 1 sessions found\n");
  EXPECT_EQ(run({"find", "-s", "Work title"}).out, "\nClaude Code (1 matches):\n  w1 | Work title | " +
                                                       as_listed(work_) + "\n\nTotal: 1 sessions found\n");
  EXPECT_EQ(run({"find", "--dir", "/home/user/agents/proj"}).out,
            "\nClaude Code (1 matches):\n" + real_row + "\nTotal: 1 sessions found\n");
  // The prompt copied into a bookkeeping record is not the title.
  EXPECT_EQ(run({"find", "-s", "copied"}).out, "No sessions found matching the criteria.\n");
  EXPECT_EQ(snapshot(store()), before);
}

TEST_F(ClaudeReadStore, ExportOfTheRealSessionHoldsItsMessagesOnly) {
  const auto before = snapshot(store());
  const RunResult r = run({"export", "claude", kId, "-o", "real"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Exported to real.vintu and real.json\n");

  const auto json = nlohmann::json::parse(home_.read("real.json"));
  EXPECT_EQ(json["session"]["id"], kId);
  EXPECT_EQ(json["session"]["title"], "Please say hello interactively");
  EXPECT_EQ(json["session"]["project_dir"], "/home/user/agents/proj");
  EXPECT_EQ(json["session"]["created_at"], "2026-12-21T16:16:32.943Z");
  EXPECT_EQ(json["session"]["last_active_at"], "2026-12-21T16:16:33.093Z");
  EXPECT_EQ(json["meta"]["source_provider"], "claude");
  std::vector<std::string> roles;
  for (const auto& m : json["messages"]) roles.push_back(m["role"]);
  EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant", "assistant", "tool", "assistant"}));
  const auto& use = json["messages"][2]["content"][0];
  EXPECT_EQ(use["type"], "tool_use");
  EXPECT_EQ(use["input"]["command"], "echo hello-from-tool");
  const auto& result = json["messages"][3]["content"][0];
  EXPECT_EQ(result["type"], "tool_result");
  EXPECT_EQ(result["tool_use_id"], "toolu_fake8e1cc0cef302");
  EXPECT_EQ(result["content"], "hello-from-tool");
  EXPECT_EQ(result["is_error"], false);
  // The reply's model, token counts and id are kept; the user's prompt has none.
  EXPECT_FALSE(json["messages"][0].contains("metadata"));
  for (int i : {1, 2}) {
    EXPECT_EQ(json["messages"][i]["metadata"]["model"], "claude-sonnet-4-5") << i;
    EXPECT_EQ(json["messages"][i]["metadata"]["source"]["original_id"], "msg_fakeba05973345914e91") << i;
    EXPECT_EQ(json["messages"][i]["metadata"]["usage"]["input_tokens"], 11) << i;
  }
  // The bookkeeping copies of the request (system reminders) are no messages.
  EXPECT_EQ(home_.read("real.json").find("system-reminder"), std::string::npos);

  // The .vintu file: a meta line and one line per message.
  std::istringstream vintu(home_.read("real.vintu"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(vintu, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["type"], "meta");
  EXPECT_EQ(nlohmann::json::parse(lines[4])["role"], "tool");
  EXPECT_EQ(snapshot(store()), before);
}

TEST_F(ClaudeReadStore, ExportFailsOnALineThatIsNotUtf8AndWritesNothing) {
  const RunResult r = run({"export", "claude", "u8", "-o", "u8"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: stream did not contain valid UTF-8\n");
  EXPECT_FALSE(fs::exists(home_.path() / "u8.vintu"));
  EXPECT_FALSE(fs::exists(home_.path() / "u8.json"));

  // A session the listing leaves out cannot be found for export.
  const RunResult cut = run({"export", "claude", "t1"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.err, "Error: Session not found: t1\n");
}

TEST_F(ClaudeReadStore, ExportedTitleIsTheCustomTitleAsStored) {
  const RunResult r = run({"export", "claude", "w1", "-o", "w1", "-f", "json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto json = nlohmann::json::parse(home_.read("w1.json"));
  // Reading keeps the stored text; only the listing trims it.
  EXPECT_EQ(json["session"]["title"], "  Work title  ");
  EXPECT_EQ(json["session"]["last_active_at"], "2024-05-01T10:00:00Z");
  ASSERT_EQ(json["messages"].size(), 1u);
  EXPECT_EQ(json["messages"][0]["content"][0]["text"], "first prompt");
}

}  // namespace
}  // namespace trovane::e2e
