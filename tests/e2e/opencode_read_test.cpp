// Reading the OpenCode store through the real binary: list, find and export of the
// session the agent itself recorded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "opencode_test_store.hpp"

namespace trovane::e2e {
namespace {

using nlohmann::json;

// Checks how an OpenCode store is read, using a database that make_opencode_store builds from
// recorded SQL. The first test compares the whole output of list and find, which must show the
// same row between their own header and total. The second exports the session to JSON, checks its
// messages in order and then asks for an unknown id. Each test builds its own store, so neither
// depends on the other.
TEST(OpenCodeRead, ListAndFindShowTheAgentsSession) {
  TempHome home;
  make_opencode_store(home, true);
  const std::string row = std::string("  ") + kOpenCodeId + " | Fake title | /home/user/agents/proj\n";

  RunResult listed = home.run({"list", "--all", "--opencode"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "\nOpenCode (1 sessions):\n" + row + "\nTotal: 1 sessions shown\n");

  // Fake occurs in the title but not in the id, so the -s filter must search titles too.
  RunResult found = home.run({"find", "-p", "opencode", "-s", "Fake"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out, "\nOpenCode (1 matches):\n" + row + "\nTotal: 1 sessions found\n");
  RunResult none = home.run({"find", "-p", "opencode", "-d", "/elsewhere"});
  EXPECT_EQ(none.out, "No sessions found matching the criteria.\n");
}

TEST(OpenCodeRead, ExportGivesEveryTextAndTheToolCallWithItsResult) {
  TempHome home;
  make_opencode_store(home, true);
  RunResult exported = home.run({"export", "opencode", kOpenCodeId, "-o", "out", "-f", "json"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported to out.json\n");
  const json session = json::parse(home.read("out.json"));
  EXPECT_EQ(session["session"]["title"], "Fake title");
  EXPECT_EQ(session["meta"]["source_provider"], "opencode");
  const json& messages = session["messages"];
  // Fatal, because indexing a const json array past its end is undefined.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[0]["content"][0]["text"], "\"Say hello and run echo (real-47a63a)\"");
  EXPECT_EQ(messages[1]["role"], "assistant");
  // The whole array is compared, so block order counts, and the result must follow its call in the
  // same assistant message with the same id.
  EXPECT_EQ(messages[1]["content"], json::parse(R"([{"type":"text","text":"I will run a command."},
      {"type":"tool_use","id":"call_1f039c56ee25","name":"bash",
       "input":{"command":"echo hello-from-tool","description":"Print a greeting"}},
      {"type":"tool_result","tool_use_id":"call_1f039c56ee25","content":"hello-from-tool\n","is_error":false}])"));
  EXPECT_EQ(messages[1]["metadata"]["model"], "fake-model");
  EXPECT_EQ(messages[2]["content"][0]["text"], "Final answer from the fake model.");

  RunResult missing = home.run({"export", "opencode", "ses_missing"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Error: Session not found: ses_missing\n");
}

}  // namespace
}  // namespace trovane::e2e
