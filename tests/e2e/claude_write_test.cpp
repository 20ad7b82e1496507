// Writing into the Claude Code store through the real binary: import from an
// interchange file, the round trip of an exported session, switch, rename and remove.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "providers/claude/project_folder.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Names the recorded file and is the id given to the commands below.
constexpr const char* kId = "6c609864-5c1f-474a-9431-42f094aba6d9";
// The recorded session has no title record, yet this is the title expected after an export and an
// import.
constexpr const char* kTitle = "Please say hello interactively";

// This overload without arguments hides the shared function of the same name for unqualified calls
// in this namespace, so the call inside has to be written as e2e::fixture.
std::string fixture() {
  return e2e::fixture(fs::path("claude-code") / (std::string(kId) + ".jsonl"));
}

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// The id from "Imported session into Claude Code: {id}\nResume with: claude --resume {id}\n".
std::string imported_id(const RunResult& r) {
  const std::string head = "Imported session into Claude Code: ";
  // The prefix and length are checked before the cut, so the id is 36 characters long. On other
  // output the failure is recorded and an empty id returned, without stopping the test.
  if (r.out.rfind(head, 0) != 0 || r.out.size() < head.size() + 36) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  const std::string id = r.out.substr(head.size(), 36);
  // The id just cut out is put back into the whole expected text. Both places must therefore show
  // the same id, and nothing may follow the last newline.
  EXPECT_EQ(r.out, head + id + "\nResume with: claude --resume " + id + "\n");
  return id;
}

// A HOME with the recorded Claude Code session and an empty project folder "my.app_v2".
class ClaudeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".claude/projects/-home-user-agents-proj") / (std::string(kId) + ".jsonl"), fixture());
    fs::create_directories(project());
  }
  // The directory name holds a dot and an underscore, so the mapping from path to folder name has
  // to deal with more than letters and slashes.
  fs::path project() const { return home_.path() / "work" / "my.app_v2"; }
  // The agent's folder for the project (a long path gets a cut name with a hash).
  fs::path project_folder() const {
    return home_.path() / ".claude" / "projects" / claude::project_folder_name(project().string());
  }
  std::string session_file(const std::string& id) const { return home_.read(project_folder() / (id + ".jsonl")); }
  RunResult run(const std::vector<std::string>& args) const { return home_.run(args); }

  TempHome home_;
};

// Runs a full circle: export the recorded session, import it for another directory, export the
// import and compare the two files. What either step drops or changes in the compared fields shows
// up as a difference.
TEST_F(ClaudeWrite, AnExportedSessionImportsBackWithItsTitleDirectoryAndMessages) {
  RunResult exported = run({"export", "claude", kId, "-o", "first", "-f", "vintu"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  RunResult imported = run({"import", "claude", "first.vintu", "-t", project().string()});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const std::string id = imported_id(imported);
  ASSERT_FALSE(id.empty());

  RunResult listed = run({"list", "--all"});
  // The two leading spaces and the newline pin down the whole line, so a longer title or a longer
  // directory that merely contains the expected text doesn't match.
  EXPECT_NE(listed.out.find("  " + id + " | " + kTitle + " | " + as_listed(project().string()) + "\n"),
            std::string::npos)
      << listed.out;

  RunResult again = run({"export", "claude", id, "-o", "second", "-f", "vintu"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  std::vector<json> first = json_lines(home_.read("first.vintu"));
  std::vector<json> second = json_lines(home_.read("second.vintu"));
  EXPECT_EQ(second[0]["session"]["title"], kTitle);
  EXPECT_EQ(second[0]["session"]["project_dir"], project().string());
  EXPECT_EQ(second[0]["session"]["id"], id);

  // Same messages in the same order: role, time and every block, tool calls with their
  // inputs and tool results with their ids, texts and error flags.
  ASSERT_EQ(second.size(), first.size());
  // At least five lines means that the loop compares at least four messages. The size check before
  // it keeps second[i] in range.
  ASSERT_GT(first.size(), 4u);
  int tool_results = 0;
  for (std::size_t i = 1; i < first.size(); ++i) {
    EXPECT_EQ(second[i]["role"], first[i]["role"]) << i;
    EXPECT_EQ(second[i]["timestamp"], first[i]["timestamp"]) << i;
    EXPECT_EQ(second[i]["content"], first[i]["content"]) << i;
    // The comparison adds 1 for each tool result. Without this count, a recording that held no
    // tool results would pass without testing them.
    for (const json& block : first[i]["content"]["blocks"]) tool_results += block["type"] == "tool_result";
  }
  EXPECT_GT(tool_results, 0);
}

TEST_F(ClaudeWrite, ImportsAnInterchangeFileIntoTheCurrentDirectory) {
  // One meta line and three messages: a prompt, a tool call with half a second in its time, and a
  // failed result under the role "tool". The raw strings hold no line breaks, so the "\n" between
  // them ends each line.
  const std::string vintu =
      R"({"_trovane":{"converted_at":"2025-01-02T03:04:05Z","converted_from":"codex","source_provider":"codex","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"},"session":{"id":"s","title":"From elsewhere"},"type":"meta"})"
      "\n"
      R"({"content":{"blocks":[{"text":"list the files","type":"text"}]},"id":"m1","metadata":null,"parent_id":null,"role":"user","timestamp":"2025-01-02T03:04:05+00:00","turn_index":null,"type":"message"})"
      "\n"
      R"({"content":{"blocks":[{"id":"call_1","input":{"cmd":"ls"},"name":"shell","type":"tool_use"}]},"id":"m2","metadata":{"model":"gpt-5","usage":{"input_tokens":3,"output_tokens":4}},"parent_id":"m1","role":"assistant","timestamp":"2025-01-02T03:04:06.5+00:00","turn_index":null,"type":"message"})"
      "\n"
      R"({"content":{"blocks":[{"content":"No such file","is_error":true,"tool_use_id":"call_1","type":"tool_result"}]},"id":"m3","metadata":null,"parent_id":"m2","role":"tool","timestamp":"2025-01-02T03:04:07+00:00","turn_index":null,"type":"message"})"
      "\n";
  home_.write("in.vintu", vintu);
  // Without -t the import goes to the directory the binary is run in, here the project. The input
  // file lies in the home, so it is given with its full path.
  RunResult r = home_.run({"import", "claude", (home_.path() / "in.vintu").string()}, project());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string id = imported_id(r);

  std::vector<json> records = json_lines(session_file(id));
  // Three messages become six records: the permission mode, the title, the three messages and the
  // title once more.
  ASSERT_EQ(records.size(), 6u);
  // The outer parentheses are needed: the preprocessor would take the commas inside the braces as
  // separators between macro arguments.
  EXPECT_EQ(records[0], (json{{"permissionMode", "default"}, {"sessionId", id}, {"type", "permission-mode"}}));
  const json title{{"customTitle", "From elsewhere"}, {"sessionId", id}, {"type", "custom-title"}};
  EXPECT_EQ(records[1], title);
  EXPECT_EQ(records[5], title);
  EXPECT_EQ(records[2]["cwd"], project().string());
  EXPECT_EQ(records[2]["permissionMode"], "default");
  // A message with a single text block is written as a plain string, not as an array of blocks.
  EXPECT_EQ(records[2]["message"]["content"], "list the files");
  EXPECT_EQ(records[3]["message"]["content"],
            json::parse(R"([{"id":"call_1","input":{"cmd":"ls"},"name":"shell","type":"tool_use"}])"));
  // The input has no stop reason. This one has to come from the message itself, which holds a tool
  // call.
  EXPECT_EQ(records[3]["message"]["stop_reason"], "tool_use");
  // The fraction is written with three digits, so "06.5" becomes "06.500", and the offset keeps
  // its form.
  EXPECT_EQ(records[3]["timestamp"], "2025-01-02T03:04:06.500+00:00");
  EXPECT_EQ(
      records[4]["message"]["content"],
      json::parse(R"([{"content":"No such file","is_error":true,"tool_use_id":"call_1","type":"tool_result"}])"));
  // The input links m3 to its parent m2. In the store that link must point to the uuid written for
  // m2's record.
  EXPECT_EQ(records[4]["parentUuid"], records[3]["uuid"]);
  EXPECT_TRUE(fs::is_directory(project_folder() / id / "tool-results"));
  EXPECT_TRUE(fs::is_directory(project_folder() / id / "subagents"));

  // The import is listed for the directory it was made for.
  RunResult listed = home_.run({"list"}, project());
  EXPECT_EQ(listed.out, "\nClaude Code (1 sessions):\n  " + id + " | From elsewhere | " +
                            as_listed(project().string()) + "\n\nTotal: 1 sessions shown\n");
}

TEST_F(ClaudeWrite, SwitchToAnotherAgentAndFromAMissingSession) {
  RunResult r = run({"switch", "--claude2codex", "-s", kId});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The id of the new session can't be known beforehand, so the output is compared up to the place
  // where it starts, and the resume command is searched for separately.
  EXPECT_TRUE(r.out.starts_with(std::string("Switched from Claude Code to Codex (OpenAI)\n  Source: ") + kId +
                                "\n  Target: "))
      << r.out;
  EXPECT_NE(r.out.find("  Resume: codex resume "), std::string::npos) << r.out;

  RunResult missing = run({"switch", "--claude2codex", "-s", "no-such-session"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Error: Session not found: no-such-session\n");
}

TEST_F(ClaudeWrite, RenameShowsTheNewTitleAndRemoveTakesTheSessionAway) {
  // The recorded session is longer than the listing's tail and has no title record.
  RunResult renamed = run({"rename", "claude", kId, "Greeting test"});
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, std::string("Renamed session in Claude Code: ") + kId + " -> Greeting test\n");
  RunResult listed = run({"list", "--all"});
  EXPECT_NE(listed.out.find(std::string("  ") + kId + " | Greeting test | /home/user/agents/proj\n"),
            std::string::npos)
      << listed.out;
  const fs::path file = fs::path(".claude/projects/-home-user-agents-proj") / (std::string(kId) + ".jsonl");
  std::vector<json> records = json_lines(home_.read(file));
  // The new title is expected as the last record of the file.
  EXPECT_EQ(records.back(),
            (json{{"customTitle", "Greeting test"}, {"sessionId", kId}, {"type", "custom-title"}}));

  // Ids that would name other folders are refused, and the store stays as it was.
  const std::string before = home_.read(file);
  // Joined to a project folder, ".." gives the folder of all projects, while "." and the empty id
  // give the project folder itself. Each must end as a session that was not found.
  for (const std::string id : {"..", ".", ""}) {
    RunResult refused = run({"remove", "claude", id});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Error: Claude session not found: " + id + "\n");
  }
  EXPECT_EQ(home_.read(file), before);

  RunResult removed = run({"remove", "claude", kId});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, std::string("Removed session from Claude Code: ") + kId + "\n");
  EXPECT_FALSE(fs::exists(home_.path() / file));
  // The recorded session was the sole one in this home, so the listing is empty once it is gone.
  EXPECT_EQ(run({"list", "--all"}).out, "No sessions found.\n");
  // Removing the same id a second time is an error, not a silent success.
  RunResult again = run({"remove", "claude", kId});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, std::string("Error: Claude session not found: ") + kId + "\n");
}

TEST_F(ClaudeWrite, RemovingAnImportTakesItsSideFolderToo) {
  RunResult exported = run({"export", "claude", kId, "-o", "s", "-f", "json"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const std::string id = imported_id(run({"import", "claude", "s.json", "-t", project().string()}));
  // Without this check, the later test for a missing folder would also pass if the import had not
  // made one.
  ASSERT_TRUE(fs::is_directory(project_folder() / id));
  RunResult removed = run({"remove", "claude", id});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(fs::exists(project_folder() / id));
  EXPECT_FALSE(fs::exists(project_folder() / (id + ".jsonl")));
}

}  // namespace
}  // namespace trovane::e2e
