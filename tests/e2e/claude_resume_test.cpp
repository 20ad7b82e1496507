// What the agent needs to resume an imported session whole, checked through the real
// binary: one message id per reply, paired tool results, model and token counts kept,
// private files, renames the agent shows, and removal that keeps other sessions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "providers/claude/project_folder.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The id serves twice: as the file name below the project folder and as the sessionId inside the
// records. The commands in these tests name the session by it.
constexpr const char* kSource = "11111111-2222-4333-8444-555555555555";

// Splits the text into lines and parses them one by one. A final newline gives no extra entry,
// because getline reports no line after it. An empty line in the middle would make json::parse
// throw and so fail the test.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// Cuts the new id out of the import's success message. ADD_FAILURE records the failure but does
// not stop the test, so on other output the caller gets an empty string and has to check for it
// before building paths from it.
std::string imported_id(const RunResult& r) {
  const std::string head = "Imported session into Claude Code: ";
  // rfind with position 0 is a prefix test. The length check comes with it so that the substr
  // below yields a full 36 characters and not a shorter tail.
  if (r.out.rfind(head, 0) != 0 || r.out.size() < head.size() + 36) {
    ADD_FAILURE() << r.out << r.err;
    return {};
  }
  return r.out.substr(head.size(), 36);
}

// Returns the permission bits alone: the mask drops the file type, so a regular file with st_mode
// 0100600 gives 0600. If stat fails, the zeroed struct gives 0, and the caller's comparison with a
// real mode fails as well.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// How the agent writes one reply: one record per content block, all with the reply's
// message id; each tool result comes back in a user record of its own.
std::string agent_session() {
  // The shared fragment stops in the middle of the timestamp, after "10:00:0". The record lambda
  // adds one digit and the "Z", so second 4 becomes "2025-03-01T10:00:04Z". That is why `second`
  // has to stay between 0 and 9.
  const std::string head =
      std::string(R"("cwd":"/w/proj","sessionId":")") + kSource + R"(","timestamp":"2025-03-01T10:00:0)";
  // Builds one line of the session. `message` goes in as raw JSON, without quotes, and an empty
  // `parent` becomes a JSON null, as the first record needs. The records below form a single
  // chain, with the parent of each being the uuid of the one before.
  auto record = [&](int second, const std::string& type, const std::string& uuid, const std::string& parent,
                    const std::string& message) {
    return "{" + head + std::to_string(second) + R"(Z","type":")" + type + R"(","uuid":")" + uuid +
           R"(","parentUuid":)" + (parent.empty() ? "null" : "\"" + parent + "\"") + R"(,"message":)" + message +
           "}\n";
  };
  // An open fragment: it has no outer braces, and its last brace closes `usage`. The records below
  // put "{" before it and the content and "}" after it, so three records carry the same message
  // id, model and token counts.
  const std::string reply =
      R"("id":"msg_reply1","model":"claude-opus-4-5","role":"assistant","usage":{"input_tokens":120,"output_tokens":45})";
  // Seven records in all: the prompt, three for the first reply, two tool results and one for the
  // second reply. The tests count on this, for instance on four assistant records with three of
  // them belonging to msg_reply1.
  return record(0, "user", "u1", "", R"({"role":"user","content":"look at both files"})") +
         record(
             1, "assistant", "a1", "u1",
             "{" + reply +
                 R"(,"content":[{"type":"thinking","thinking":"Two reads at once.","signature":"c2lnbmF0dXJl"}]})") +
         record(2, "assistant", "a2", "a1",
                "{" + reply +
                    R"(,"content":[{"type":"tool_use","id":"toolu_A","name":"Read","input":{"path":"a"}}]})") +
         record(3, "assistant", "a3", "a2",
                "{" + reply +
                    R"(,"content":[{"type":"tool_use","id":"toolu_B","name":"Read","input":{"path":"b"}}]})") +
         record(
             4, "user", "r1", "a3",
             R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_A","content":"text of a"}]})") +
         record(
             5, "user", "r2", "r1",
             R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_B","content":"text of b"}]})") +
         record(
             6, "assistant", "a4", "r2",
             R"({"id":"msg_reply2","model":"claude-opus-4-5","role":"assistant","usage":{"input_tokens":200,"output_tokens":9},"content":[{"type":"text","text":"Both read."}]})");
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own home
// holding just the session above and an empty target directory. Imports and renames in one test
// can't be seen in another.
class ClaudeResume : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write(fs::path(".claude/projects/-w-proj") / (std::string(kSource) + ".jsonl"), agent_session());
    fs::create_directories(target());
  }
  fs::path target() const { return home_.path() / "target"; }
  // Asks the program's own naming function for the folder, so the tests look in the right place
  // whatever the path of the temporary home is.
  fs::path target_folder() const {
    return home_.path() / ".claude" / "projects" / claude::project_folder_name(target().string());
  }
  // Imports an exported file into the target directory and returns the new id. The exit code is
  // checked with EXPECT because the ASSERT macros return without a value and can't be used in a
  // function that returns one. A failed import therefore goes on to imported_id, which reports the
  // output and returns an empty string.
  std::string import_file(const std::string& file) {
    RunResult r = home_.run({"import", "claude", file, "-t", target().string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return imported_id(r);
  }
  TempHome home_;
};

// Exports the session, imports the file and reads the records that the import wrote. The message
// ids may differ from the source, so the test compares how blocks are grouped under an id, while
// tool ids, signature and model have to be the same text.
TEST_F(ClaudeResume, ParallelToolCallsAndSignedThinkingComeBackAsOneReplyEach) {
  ASSERT_EQ(home_.run({"export", "claude", kSource, "-o", "out", "-f", "vintu"}).exit_code, 0);
  const std::string id = import_file("out.vintu");
  ASSERT_FALSE(id.empty());
  std::vector<json> records = json_lines(home_.read(target_folder() / (id + ".jsonl")));

  // The replies in file order with the blocks of each; the tool results in order.
  std::vector<std::string> reply_ids;
  std::map<std::string, std::vector<std::string>> blocks_of;
  std::vector<std::string> calls, results;
  for (const json& r : records) {
    if (r.value("type", "") == "assistant") {
      const std::string reply = r["message"]["id"];
      // An id is added just when it differs from the one before. Records with ids A, A, A, B give
      // two entries, but A, B, A would give three, so a reply whose records are torn apart fails
      // the size check below.
      if (reply_ids.empty() || reply_ids.back() != reply) reply_ids.push_back(reply);
      for (const json& b : r["message"]["content"]) {
        // Blocks are collected by message id across records, so it makes no difference here
        // whether a reply is stored as one record or as one for each block.
        blocks_of[reply].push_back(b["type"]);
        if (b["type"] == "tool_use") calls.push_back(b["id"]);
        if (b["type"] == "thinking") {
          EXPECT_EQ(b["signature"], "c2lnbmF0dXJl");
        }
      }
      EXPECT_EQ(r["message"]["model"], "claude-opus-4-5");
    }
    // The prompt's content is a plain string and is passed over. Blocks in an array are taken to
    // be tool results, which have a tool_use_id. The type is tested first, so that `message` is
    // not looked up in records of other kinds.
    if (r.value("type", "") == "user" && r["message"]["content"].is_array()) {
      for (const json& b : r["message"]["content"]) results.push_back(b["tool_use_id"]);
    }
  }
  // This has to be an ASSERT, as the lines below index entries 0 and 1.
  ASSERT_EQ(reply_ids.size(), 2u) << home_.read(target_folder() / (id + ".jsonl"));
  EXPECT_NE(reply_ids[0], reply_ids[1]);
  EXPECT_EQ(blocks_of[reply_ids[0]], (std::vector<std::string>{"thinking", "tool_use", "tool_use"}));
  EXPECT_EQ(blocks_of[reply_ids[1]], (std::vector<std::string>{"text"}));
  // Every call has its own result, in the order of the calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"toolu_A", "toolu_B"}));
  // Comparing the two lists pairs them by position: a missing, doubled or swapped result makes
  // them differ.
  EXPECT_EQ(results, calls);
}

TEST_F(ClaudeResume, ModelAndTokenCountsSurviveExportAndImport) {
  ASSERT_EQ(home_.run({"export", "claude", kSource, "-o", "first", "-f", "json"}).exit_code, 0);
  const json first = json::parse(home_.read("first.json"));
  // Message 0 is the prompt and message 1 the first reply. Its metadata holds the message id of
  // the source record next to the model and the counts.
  const json& reply = first["messages"][1];
  EXPECT_EQ(
      reply["metadata"],
      json::parse(
          R"({"source":{"provider":"claude","original_id":"msg_reply1"},"model":"claude-opus-4-5","usage":{"input_tokens":120,"output_tokens":45}})"));
  EXPECT_FALSE(first["messages"][0].contains("metadata"));  // a user record has none

  const std::string id = import_file("first.json");
  std::vector<json> records = json_lines(home_.read(target_folder() / (id + ".jsonl")));
  std::vector<json> usages;
  for (const json& r : records) {
    if (r.value("type", "") == "assistant") usages.push_back(r["message"]["usage"]);
  }
  // The first reply has three blocks and the second has one, and each block is written as a record
  // of its own: 3 + 1 = 4. So the front entry belongs to the first reply and the back entry to the
  // second.
  ASSERT_EQ(usages.size(), 4u);
  EXPECT_EQ(usages.front(), json::parse(R"({"input_tokens":120,"output_tokens":45})"));
  EXPECT_EQ(usages.back(), json::parse(R"({"input_tokens":200,"output_tokens":9})"));
}

TEST_F(ClaudeResume, ImportedFilesAndFoldersArePrivate) {
  ASSERT_EQ(home_.run({"export", "claude", kSource, "-o", "out", "-f", "vintu"}).exit_code, 0);
  const std::string id = import_file("out.vintu");
  EXPECT_EQ(mode_of(target_folder()), 0700u);
  EXPECT_EQ(mode_of(target_folder() / (id + ".jsonl")), 0600u);
  // Appending the empty name gives the session's own folder with a trailing slash, so the loop
  // checks that folder first and then the two inside it.
  for (const char* side : {"", "tool-results", "subagents"}) {
    EXPECT_EQ(mode_of(target_folder() / id / side), 0700u) << side;
  }
  // A rename keeps the mode the file has.
  ::chmod((target_folder() / (id + ".jsonl")).c_str(), 0640);
  // 0640 differs from the 0600 that the import gave, so a rename that wrote the file anew with the
  // import's mode would be noticed.
  ASSERT_EQ(home_.run({"rename", "claude", id, "New"}).exit_code, 0);
  EXPECT_EQ(mode_of(target_folder() / (id + ".jsonl")), 0640u);
}

// Run as root, a rename must leave the file to the user who owns it, so that the
// agent running as that user can still append to it.
TEST_F(ClaudeResume, ARenameAsRootKeepsOwnerAndGroup) {
  // Giving a file to another user takes root's rights. Without them the test is reported as
  // skipped, not as passed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path file = home_.path() / ".claude/projects/-w-proj" / (std::string(kSource) + ".jsonl");
  // chown takes plain numbers, so no user with this id has to exist. It must differ from root's 0,
  // or a file newly made by root would pass the checks below.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(home_.run({"rename", "claude", kSource, "Owned"}).exit_code, 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // Shows that the rename really wrote to the file, since the owner checks alone would also pass
  // if nothing had been written. The path is made relative to the home again for the read.
  EXPECT_NE(home_.read(fs::relative(file, home_.path())).find("\"customTitle\":\"Owned\""), std::string::npos);
}

// Adds the two other places where a name is kept, an agent-name record and a custom-title.json in
// the session's folder, and expects the rename to update both.
TEST_F(ClaudeResume, RenameSetsTheNamesTheAgentShows) {
  const fs::path folder = ".claude/projects/-w-proj";
  const fs::path file = folder / (std::string(kSource) + ".jsonl");
  home_.write(
      file, home_.read(file) + R"({"type":"agent-name","agentName":"old name","sessionId":")" + kSource + "\"}\n");
  // The extra key "keep" shows whether the rename changes the title alone or replaces the whole
  // object.
  home_.write(folder / kSource / "custom-title.json", R"({"customTitle":"old name","keep":1})");
  RunResult r = home_.run({"rename", "claude", kSource, "New name"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The count is needed because the check in the loop would pass if the record were gone.
  // Expecting exactly one also rules out a new record written next to the old one.
  int agent_names = 0;
  for (const json& record : json_lines(home_.read(file))) {
    if (record.value("type", "") == "agent-name") {
      EXPECT_EQ(record["agentName"], "New name");
      ++agent_names;
    }
  }
  EXPECT_EQ(agent_names, 1);
  EXPECT_EQ(json::parse(home_.read(folder / kSource / "custom-title.json")),
            json::parse(R"({"customTitle":"New name","keep":1})"));
}

// "X.jsonl" lying directly in the projects folder, X being a project folder: removing
// session X takes that file only, never the project folder with its sessions.
TEST_F(ClaudeResume, AStrayFileInTheProjectsFolderLeavesTheProjectFolder) {
  home_.write(".claude/projects/-w-proj.jsonl", R"({"type":"user","message":{"content":"stray"}})"
                                                "\n");
  // The "--" ends the options, so that an id starting with a dash is read as an argument.
  RunResult r = home_.run({"remove", "claude", "--", "-w-proj"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(home_.path() / ".claude/projects/-w-proj.jsonl"));
  // A session's side folder has the name of its file without ".jsonl". For this stray file that
  // name is the project folder itself, so the session in there is what would be lost.
  EXPECT_TRUE(fs::exists(home_.path() / ".claude/projects/-w-proj" / (std::string(kSource) + ".jsonl")));
}

}  // namespace
}  // namespace trovane::e2e
