// Each subcommand reaches its operation with the right arguments and prints its lines,
// over scripted fake providers in a temporary working folder.
#include "cli/dispatch.hpp"

#include <gtest/gtest.h>

#include "cli/console.hpp"
#include "operations/testing/fake_provider.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::cli {
namespace {

using testing::FakeProvider;
using testing::FakeRegistry;

// Members are built in declaration order: the temporary working folder first, then the registry,
// then the references into its fakes. Moving `fakes` below the references would have the
// constructor call add on an object not yet built.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch()
      : claude(fakes.add("claude", "Claude Code")),
        codex(fakes.add("codex", "Codex (OpenAI)")),
        opencode(fakes.add("opencode", "OpenCode")) {}

  // Goes through run_command, so the choice of overload is tested along with each branch.
  Result<std::string> run(const CliCommand& command) { return run_command(fakes.registry(), command); }
  std::string here() const { return cwd.path().string(); }
  // The working folder as a listed row shows it: cut when the temporary folder is long.
  std::string here_listed() const { return shorten_for_console(here()); }

  testing::WorkingDir cwd;
  FakeRegistry fakes;
  FakeProvider& claude;
  FakeProvider& codex;
  FakeProvider& opencode;
};

TEST_F(Dispatch, ListAsksOnlyTheFlaggedProvidersForTheWorkingFolder) {
  // "elsewhere" lies in another folder and must drop out, which leaves one of the two Claude rows.
  // The Codex row has no title and shows the placeholder.
  claude.summaries = {{10, "here", "T", here(), "p1"}, {20, "elsewhere", "U", "/other", "p2"}};
  codex.summaries = {{5, "c1", std::nullopt, here(), "p3"}};
  opencode.summaries = {{5, "o1", "O", here(), "o1"}};

  auto out = run(List{.claude = true, .codex = true});
  ASSERT_TRUE(out) << out.error().render();
  EXPECT_EQ(*out, "\nClaude Code (1 sessions):\n  here | T | " + here_listed() +
                      "\n\nCodex (OpenAI) (1 sessions):\n  c1 | (untitled) | " + here_listed() +
                      "\n\nTotal: 2 sessions shown\n");
  // An empty call log proves the provider was not asked at all, not merely that its row was
  // hidden.
  EXPECT_TRUE(opencode.calls.empty());

  // --all lifts the folder filter but not the provider flag, so both Claude rows appear.
  out = run(List{.all = true, .claude = true});
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("(2 sessions)"), std::string::npos);
}

TEST_F(Dispatch, FindNeedsAFilterAndAnEmptyTextIsOne) {
  auto none = run(Find{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().render(), "At least one filter is required: --dir, --session, or --provider");
  // The missing filter is refused before any session is read.
  EXPECT_TRUE(claude.calls.empty());

  claude.summaries = {{1, "a", "T", "/d", "p"}, {2, "b", "T", std::nullopt, "p"}};
  // A present but empty text matches every session that has a folder; "b" has none and stays out.
  auto some = run(Find{.dir = ""});
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, "\nClaude Code (1 matches):\n  a | T | /d\n\nTotal: 1 sessions found\n");
}

TEST_F(Dispatch, RemoveAndRenameCheckTheProviderFirst) {
  // Ids are compared with their case: "Claude" is not "claude".
  auto removed = run(Remove{"Claude", "s1"});
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().render(), "Unknown provider: Claude");
  // The failed lookup must come before the deletion, so no fake may have logged a call.
  for (auto& f : fakes.fakes) EXPECT_TRUE(f->calls.empty());

  auto ok = run(Remove{"codex", "s1"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "Removed session from Codex (OpenAI): s1\n");
  EXPECT_EQ(codex.calls, std::vector<std::string>{"remove s1"});

  // From here on the fake's remove fails, and its error must come through with its context in
  // front.
  codex.remove_error = Error("locked").context("Failed to remove");
  auto failed = run(Remove{"codex", "s2"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().render(), "Failed to remove: locked");

  auto renamed = run(Rename{"opencode", "s1", "New"});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "Renamed session in OpenCode: s1 -> New\n");
  // The log holds the id and the new title, which shows that the two texts were not swapped.
  EXPECT_EQ(opencode.calls, std::vector<std::string>{"rename s1 New"});
}

TEST_F(Dispatch, SwitchTakesTheDirectionOfItsFlag) {
  auto none = run(Switch{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().render(),
            "Specify one direction: --claude2codex, --codex2claude, --claude2opencode, "
            "--codex2opencode, --opencode2claude, or --opencode2codex");

  // The switch below names no session, so the one in the working folder is taken. Its summary ends
  // in "rollout", the key under which the fake keeps the full session.
  codex.summaries = {{1, "src", "T", here(), "rollout"}};
  codex.sessions["rollout"] = TrovaneSession{};
  opencode.new_session_id = "ses_new";
  auto out = run(Switch{.codex2opencode = true});
  ASSERT_TRUE(out) << out.error().render();
  EXPECT_EQ(*out,
            "Switched from Codex (OpenAI) to OpenCode\n  Source: src\n  Target: ses_new\n"
            "  Resume: opencode --session ses_new\n");
  // With no target folder given, the import goes to the working folder, and it is the only call
  // the target gets.
  EXPECT_EQ(opencode.calls, std::vector<std::string>{"import " + here()});
  EXPECT_TRUE(claude.calls.empty());
}

TEST_F(Dispatch, ExportPrintsThePrefixItWasGivenOrTheSessionId) {
  claude.summaries = {{1, "s1", "T", here(), "p1"}};
  claude.sessions["p1"] = TrovaneSession{};
  // The fields are provider, session id, output prefix and format.
  auto with_prefix = run(Export{"claude", "s1", "out", "json"});
  ASSERT_TRUE(with_prefix) << with_prefix.error().render();
  EXPECT_EQ(*with_prefix, "Exported to out.json\n");
  // Without a prefix both the printed name and the file on disk take the session id.
  auto by_id = run(Export{"claude", "s1", std::nullopt, "vintu"});
  ASSERT_TRUE(by_id);
  EXPECT_EQ(*by_id, "Exported to s1.vintu\n");
  // The prefix is relative, so the files land in the fixture's temporary working folder.
  EXPECT_TRUE(std::filesystem::exists(cwd.path() / "out.json"));
  EXPECT_TRUE(std::filesystem::exists(cwd.path() / "s1.vintu"));
}

}  // namespace
}  // namespace trovane::cli
