// Every branch of switch in its order: which check fails first, how the session is
// picked, what the target receives and what the result holds.
#include <gtest/gtest.h>

#include <fstream>

#include "operations/session_ops.hpp"
#include "operations/testing/fake_provider.hpp"
#include "platform/system.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using testing::FakeProvider;
using testing::FakeRegistry;

// The order of the members matters: `here` is built from `cwd`, and the two provider references
// come from `fakes`, so each must be declared after what it uses.
struct SwitchTest : ::testing::Test {
  testing::WorkingDir cwd;
  std::string here = cwd.path().string();
  FakeRegistry fakes;
  FakeProvider& claude = fakes.add("claude", "Claude Code");
  FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");

  // The id the fake target hands back for an import; it also ends up in the resume command that
  // the result test expects.
  void SetUp() override { codex.new_session_id = "019-new"; }

  // A summary of this directory (or `dir`) with a readable session behind it.
  void offer(std::string id, std::optional<std::int64_t> at, std::optional<std::string> dir,
             std::optional<std::string> title = std::nullopt) {
    // The suffix is the number of summaries already listed, which keeps paths apart even for equal
    // ids. A session s offered first is stored at /store/s-0, the next offer ends in -1.
    const std::string path = "/store/" + id + "-" + std::to_string(claude.summaries.size());
    claude.summaries.push_back({at, id, title, dir, path});
    TrovaneSession session;
    // Marker values that a switch must overwrite; if either reached the target, the stamping step
    // would have been missed.
    session.meta.source_session_id = "as-read";
    session.meta.source_provider = "as-read";
    session.session.id = path;  // tells which listing entry was read
    claude.sessions[path] = session;
  }

  // Passing no session id makes the switch choose by directory. The defaults give a switch from
  // claude to codex with no target directory named.
  Result<SwitchResult> run(std::optional<std::string> session_id, std::optional<std::string> to_dir = std::nullopt,
                           std::string from = "claude", std::string to = "codex") {
    return switch_session(fakes.registry(),
                          SwitchBody{std::move(from), std::move(to), std::move(session_id), std::move(to_dir)});
  }
};

// Directory, source and session are all wrong here, and the directory must win because it is
// checked first. The empty call log shows that nothing was listed.
TEST_F(SwitchTest, MissingTargetDirectoryIsReportedBeforeAnUnknownSource) {
  auto result = run("s", "nope", "zz");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error("Target directory does not exist: nope"));
  EXPECT_TRUE(claude.calls.empty());
}

// Ids are matched with case, so Claude does not find claude.
TEST_F(SwitchTest, UnknownSourceBeforeAnyListing) {
  auto result = run("s", std::nullopt, "Claude");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error("Unknown source provider: Claude"));
  EXPECT_TRUE(claude.calls.empty());
  EXPECT_TRUE(codex.calls.empty());
}

TEST_F(SwitchTest, ListingErrorPassesThrough) {
  // An error with two layers, so the comparison fails if the switch drops a layer or adds one.
  claude.list_error = Error("inner").context("outer");
  EXPECT_EQ(run("s").error(), *claude.list_error);
}

// Three near misses: another directory, this directory with a trailing separator, and no directory
// at all. None may count as a match, since paths are compared as plain text.
TEST_F(SwitchTest, WithoutIdNothingInThisDirectory) {
  offer("elsewhere", 10, "/other");
  offer("trailing", 10, here + "/");
  offer("nodir", 10, std::nullopt);
  auto result = run(std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error("No Claude Code session found in current workspace: " + here +
                                  "\nUse --session-id to specify one, or run from the project directory."));
  // The message spans two lines but is a single error, not an outer one wrapped around an inner
  // one.
  EXPECT_EQ(result.error().chain().size(), 1u);
  EXPECT_TRUE(codex.calls.empty());
}

// The session at 900 is dropped by the directory filter before any sorting. Of the rest, the two
// at 500 beat the one at 100, the untimed one goes last although it was listed first, and the
// stable sort leaves tie-first ahead of tie-second.
TEST_F(SwitchTest, WithoutIdTakesTheNewestOfThisDirectoryAndTheFirstListedOnATie) {
  offer("untimed", std::nullopt, here);
  offer("older", 100, here);
  offer("tie-first", 500, here);
  offer("tie-second", 500, here);
  offer("newest-elsewhere", 900, "/other");
  auto result = run(std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->source_session_id, "tie-first");
  ASSERT_EQ(codex.imported.size(), 1u);
  // The suffix is 2 because two summaries were listed before this one.
  EXPECT_EQ(codex.imported[0].session.id, "/store/tie-first-2");
}

TEST_F(SwitchTest, WithoutIdAndWithTargetDirectoryPicksByCurrentDirectory) {
  fs::create_directories("sub/target");
  const std::string target = (cwd.path() / "sub" / "target").string();
  // Newer than the session below, so it would be picked if the target directory had any say in the
  // choice.
  offer("in-target", 900, target);
  offer("in-cwd", 100, here, "summary title");

  // A relative target with a detour through ".." is passed canonical.
  auto result = run(std::nullopt, "sub/../sub/target");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->source_session_id, "in-cwd");
  EXPECT_EQ(codex.calls, (std::vector<std::string>{"import " + target}));
  // One listing and one read: the session that was passed over is never opened.
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"list", "read /store/in-cwd-1"}));

  // The record was stamped before the target saw it.
  const TrovaneSession& given = codex.imported.at(0);
  EXPECT_EQ(given.meta.source_session_id, "in-cwd");
  EXPECT_EQ(given.meta.source_provider, "claude");
  EXPECT_EQ(given.session.title, "summary title");
}

// The target path has to exist but need not be a directory. The session has no project directory,
// which does not matter when it is asked for by id.
TEST_F(SwitchTest, TargetDirectoryMayBeAPlainFileAndDefaultsToTheCurrentDirectory) {
  offer("s", 1, std::nullopt);
  std::ofstream("plain.txt") << "x";
  ASSERT_TRUE(run("s", "plain.txt").has_value());
  ASSERT_TRUE(run("s").has_value());
  // The default target is whatever `current_dir` reports, so the expected text is taken from the
  // same function.
  auto reported = platform::current_dir();
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(codex.calls, (std::vector<std::string>{"import " + (cwd.path() / "plain.txt").string(),
                                                   "import " + reported->string()}));
}

TEST_F(SwitchTest, WithIdFailures) {
  offer("has-path", 1, "/x");
  // The only summary listed for this directory, so the run without an id below has to pick it and
  // then fails for want of a path.
  claude.summaries.push_back({2, "no-path", std::nullopt, here, std::nullopt});

  // One letter short of a listed id: ids must match whole, not by prefix.
  EXPECT_EQ(run("has-pat").error(), Error("Session not found: has-pat"));
  EXPECT_EQ(run("no-path").error(), Error("Session has no source path"));
  // Without an id, the only candidate of this directory has no source path.
  EXPECT_EQ(run(std::nullopt).error(), Error("Session has no source path"));

  // The listing still names the path but nothing is stored there, so the lookup succeeds and the
  // read fails; the provider's own message comes back.
  claude.sessions.clear();
  EXPECT_EQ(run("has-path").error(), Error("fake: nothing at /store/has-path-0"));
  EXPECT_TRUE(codex.calls.empty());
}

// Codex differs from codex only in case, so the target is unknown. The call log shows that the
// source was listed and read before that was noticed.
TEST_F(SwitchTest, UnknownTargetOnlyAfterTheSourceWasRead) {
  offer("s", 1, "/x");
  auto result = run("s", std::nullopt, "claude", "Codex");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error("Unknown target provider: Codex"));
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"list", "read /store/s-0"}));
  EXPECT_TRUE(codex.calls.empty());
}

TEST_F(SwitchTest, ImportErrorPassesThrough) {
  offer("s", 1, "/x");
  // Also two layers deep, to show that the target's error is returned whole and without a prefix.
  codex.import_error = Error("disk full").context("Failed to write rollout");
  EXPECT_EQ(run("s").error(), *codex.import_error);
}

TEST_F(SwitchTest, ResultAndTheSessionAsGiven) {
  offer("s", 1, "/x", "from summary");
  // Only one session was offered, so the first entry is that one. With a title of its own, the
  // summary's title must not replace it.
  claude.sessions.begin()->second.session.title = "own title";
  auto result = run("s");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->from_name, "Claude Code");
  EXPECT_EQ(result->to_name, "Codex (OpenAI)");
  EXPECT_EQ(result->source_session_id, "s");
  EXPECT_EQ(result->target_session_id, "019-new");
  EXPECT_EQ(result->resume_command, "codex resume 019-new");
  EXPECT_EQ(codex.imported.at(0).session.title, "own title");
}

// With one provider in both roles, a single log shows the full order of calls: list, read, import.
TEST_F(SwitchTest, WithinOneProviderAndToAProviderWithoutResumeCommand) {
  offer("s", 1, "/x");
  claude.new_session_id = "copy";
  auto same = run("s", std::nullopt, "claude", "claude");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->resume_command, "claude --resume copy");
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"list", "read /store/s-0", "import " + here}));

  // Added halfway through the test; `run` asks `fakes` for the registry on each call, so the next
  // switch can find it.
  fakes.add("other", "Other");
  auto other = run("s", std::nullopt, "claude", "other");
  ASSERT_TRUE(other.has_value());
  // Having no resume command is not a failure: the switch succeeds and the field stays empty.
  EXPECT_EQ(other->resume_command, std::nullopt);
}

}  // namespace
}  // namespace trovane
