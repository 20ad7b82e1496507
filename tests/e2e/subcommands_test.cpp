// Each subcommand's console lines over a real Claude Code store below a temporary HOME,
// whose one session belongs to the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "6c609864-5c1f-474a-9431-42f094aba6d9";
// This title comes from the recorded transcript; no test sets it. The find tests rely on "say
// hello" being part of it in exactly this case.
constexpr const char* kTitle = "Please say hello interactively";

// A HOME holding the recorded Claude Code session, moved to the HOME folder itself so
// that it is the session of the working folder.
class ClaudeHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = fixture(fs::path("claude-code") / (std::string(kId) + ".jsonl"));
    // A fatal failure in SetUp keeps the test body from running against a store without a session.
    ASSERT_FALSE(text.empty());
    const std::string recorded = "/home/user/agents/proj";
    // Replaces one occurrence per pass, searching from the start again. The loop ends because the
    // HOME path put in does not itself contain the recorded path.
    for (std::size_t at; (at = text.find(recorded)) != std::string::npos;)
      text.replace(at, recorded.size(), dir());
    home_.write(fs::path(".claude/projects/proj") / (std::string(kId) + ".jsonl"), text);
  }

  std::string dir() const { return home_.path().string(); }
  std::string row() const { return std::string("  ") + kId + " | " + kTitle + " | " + as_listed(dir()) + "\n"; }
  // Without a folder argument the program runs in HOME, as the "current workspace" message below
  // shows, which makes the session one of the working folder.
  RunResult run(const std::vector<std::string>& args) const { return home_.run(args); }

  TempHome home_;
};

// Success also means an empty stderr, so a stray warning fails the test.
void expect_ok(const RunResult& r, const std::string& out) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

void expect_error(const RunResult& r, const std::string& err) {
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err);
}

TEST_F(ClaudeHome, ListAndFindPrintGroupsAndTotals) {
  const std::string listed = "\nClaude Code (1 sessions):\n" + row() + "\nTotal: 1 sessions shown\n";
  expect_ok(run({"list"}), listed);
  expect_ok(run({"list", "--all"}), listed);
  // Asking for Codex too, which has no store here, adds neither an empty group nor an error.
  expect_ok(run({"list", "--claude", "--codex"}), listed);
  // Only Codex asked for: Claude Code's session is not shown.
  expect_ok(run({"list", "--codex"}),
            "No sessions found in current workspace: " + dir() + "\nUse --all to show all sessions.\n");

  const std::string found = "\nClaude Code (1 matches):\n" + row() + "\nTotal: 1 sessions found\n";
  expect_ok(run({"find", "-s", "say hello"}), found);
  expect_ok(run({"find", "--dir", ""}), found);
  // A provider named twice is searched twice, so the one session appears in two groups and the
  // total counts it as 2.
  expect_ok(run({"find", "-p", "claude", "-p", "claude"}), "\nClaude Code (1 matches):\n" + row() +
                                                               "\nClaude Code (1 matches):\n" + row() +
                                                               "\nTotal: 2 sessions found\n");
  // The search respects case: the title has "say hello", so the capitals find nothing.
  expect_ok(run({"find", "-s", "Say Hello"}), "No sessions found matching the criteria.\n");
}

TEST_F(ClaudeHome, ExportPrintsThePrefixAndWritesTheFiles) {
  expect_ok(run({"export", "claude", kId, "-o", "out"}), "Exported to out.vintu and out.json\n");
  EXPECT_TRUE(fs::exists(home_.path() / "out.vintu"));
  EXPECT_TRUE(fs::exists(home_.path() / "out.json"));

  // With no -o, the session id becomes the prefix of the file name.
  expect_ok(run({"export", "claude", kId, "--format", "vintu"}), std::string("Exported to ") + kId + ".vintu\n");
  EXPECT_TRUE(fs::exists(home_.path() / (std::string(kId) + ".vintu")));
  EXPECT_FALSE(fs::exists(home_.path() / (std::string(kId) + ".json")));

  expect_ok(run({"export", "claude", kId, "-f", "json", "-o", "j"}), "Exported to j.json\n");

  // Format names are matched in their exact case, and the refusal must come before a file is
  // written.
  expect_error(run({"export", "claude", kId, "--format", "JSON", "-o", "caps"}),
               "Error: Unsupported format: JSON. Use 'json', 'vintu', or 'both'\n");
  EXPECT_FALSE(fs::exists(home_.path() / "caps.vintu"));
}

TEST_F(ClaudeHome, ImportRenameRemoveAndSwitch) {
  ASSERT_EQ(run({"export", "claude", kId, "-o", "copy", "-f", "vintu"}).exit_code, 0);
  // Without -t the copy lands in the working folder, which is why the find below lists it under
  // dir().
  RunResult imported = run({"import", "claude", "copy.vintu"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  const std::string head = "Imported session into Claude Code: ";
  ASSERT_TRUE(imported.out.starts_with(head)) << imported.out;
  std::string new_id = imported.out.substr(head.size(), imported.out.find('\n') - head.size());
  EXPECT_EQ(imported.out, head + new_id + "\nResume with: claude --resume " + new_id + "\n");

  // The braces check that a title is printed as plain text and not taken for a placeholder of a
  // format string.
  expect_ok(run({"rename", "claude", new_id, "Hallo, Welt {}"}),
            "Renamed session in Claude Code: " + new_id + " -> Hallo, Welt {}\n");
  expect_ok(run({"find", "-s", "Hallo"}), "\nClaude Code (1 matches):\n  " + new_id + " | Hallo, Welt {} | " +
                                              as_listed(dir()) + "\n\nTotal: 1 sessions found\n");

  expect_ok(run({"remove", "claude", new_id}), "Removed session from Claude Code: " + new_id + "\n");
  expect_ok(run({"list"}), "\nClaude Code (1 sessions):\n" + row() + "\nTotal: 1 sessions shown\n");

  // Without a session id, the newest session of the current directory is switched.
  RunResult switched = run({"switch", "--claude2codex"});
  EXPECT_EQ(switched.exit_code, 0) << switched.err;
  // Only the start is compared, since the target id is not known beforehand. By now the imported
  // copy is gone, so kId is the one candidate.
  EXPECT_TRUE(switched.out.starts_with(std::string("Switched from Claude Code to Codex (OpenAI)\n  Source: ") +
                                       kId + "\n  Target: "))
      << switched.out;
  // A session id is looked up in the source provider only.
  expect_error(run({"switch", "--codex2claude", "-s", kId}),
               std::string("Error: Session not found: ") + kId + "\n");
  // There is no OpenCode database in this HOME either, yet the unknown source session is what gets
  // reported.
  expect_error(run({"switch", "--claude2opencode", "-s", "nope"}), "Error: Session not found: nope\n");
}

}  // namespace
}  // namespace trovane::e2e
