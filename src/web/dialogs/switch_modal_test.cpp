// The switch form's pre-selection and escaping, and the switch route: the same-agent
// refusal that touches no store, blank ids, the folder the new session is written
// for, the result dialog and errors with causes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "operations/testing/fake_provider.hpp"
#include "platform/testing/temp_dir.hpp"
#include "providers/all_providers.hpp"
#include "web/dialogs/switch_modal.hpp"

namespace trovane::web {
namespace {

namespace fs = std::filesystem;
using trovane::testing::FakeProvider;
using trovane::testing::FakeRegistry;

bool has(const std::string& html, const std::string& piece) {
  return html.find(piece) != std::string::npos;
}

TEST(SwitchForm, PreselectsSourceAndTarget) {
  struct Case {
    std::optional<std::string> from;
    const char* source_option;  // the option carrying " selected" in the source list, or ""
    const char* target_option;
  };
  // The target list runs codex, claude, opencode, and the first entry that differs from the source
  // is preselected. A source of codex therefore gives claude, and one of opencode gives codex. An
  // unknown, empty or wrongly cased source selects nothing in the first list and leaves codex as
  // the target.
  const Case cases[] = {
      {std::nullopt, "claude", "codex"},
      {"claude", "claude", "codex"},
      {"codex", "codex", "claude"},
      {"opencode", "opencode", "codex"},
      {"xyz", "", "codex"},
      {"", "", "codex"},
      {"Codex", "", "codex"},
  };
  for (const Case& c : cases) {
    const std::string html = render_switch_form({std::nullopt, c.from, std::nullopt}, default_registry());
    // Both lists hold the same option values, so the page is cut at the two select ids; otherwise
    // a selection in one list would pass for the other.
    const auto from_list =
        html.substr(html.find("id=\"from\""), html.find("id=\"to\"") - html.find("id=\"from\""));
    const auto to_list = html.substr(html.find("id=\"to\""));
    SCOPED_TRACE(c.from.value_or("(absent)"));
    // Every agent is checked against both expectations, so a second or stray selected option fails
    // as well as a missing one.
    for (const char* id : {"claude", "codex", "opencode"}) {
      const bool want = std::string(id) == c.source_option;
      EXPECT_EQ(has(from_list, "<option value=\"" + std::string(id) + "\" selected>"), want) << id;
      const bool want_target = std::string(id) == c.target_option;
      EXPECT_EQ(has(to_list, "<option value=\"" + std::string(id) + "\" selected>"), want_target) << id;
    }
  }
}

TEST(SwitchForm, ChineseWithoutQueryEnglishForEnOnly) {
  // Empty braces leave all three query fields absent, which is the form as opened without a query.
  const std::string zh = render_switch_form({}, default_registry());
  EXPECT_EQ(zh.rfind("<dialog><article><header><h3>切换会话</h3>", 0), 0u);
  EXPECT_TRUE(has(zh, "<input type=\"hidden\" name=\"lang\" value=\"zh\">"));
  EXPECT_TRUE(has(zh, "name=\"session_id\" value=\"\" placeholder=\"留空时使用当前目录最近会话\""));
  EXPECT_TRUE(has(zh, "<label for=\"from\">来源</label>"));
  EXPECT_TRUE(has(zh, ">执行</button></footer></form></article></dialog>"));

  for (const char* lang : {"en", "en-US"}) {
    const std::string en = render_switch_form({lang, "codex", std::nullopt}, default_registry());
    EXPECT_TRUE(has(en, "<h3>Switch Session</h3>")) << lang;
    EXPECT_TRUE(has(en, "<label for=\"to\">To</label>"));
    EXPECT_TRUE(has(en, "value=\"en\""));
    EXPECT_TRUE(has(en, "placeholder=\"Leave empty to use the latest session in current directory\""));
  }
  // An empty lang is present but not recognised, so it falls back to Chinese just like an absent
  // one.
  for (const char* lang : {"EN", "en_US", "", "fr"}) {
    EXPECT_TRUE(
        has(render_switch_form({lang, std::nullopt, std::nullopt}, default_registry()), "<h3>切换会话</h3>"))
        << lang;
  }
}

TEST(SwitchForm, SessionIdIsEscapedIntoTheField) {
  // The id holds an ampersand, a quote and angle brackets; an unescaped quote would end the value
  // attribute early.
  const std::string html = render_switch_form({std::nullopt, "claude", "a&b\"<x>"}, default_registry());
  EXPECT_TRUE(has(html, "value=\"a&amp;b&quot;&lt;x&gt;\""));
}

// Runs run_switch against two fake agents. Members are built in declaration order, so `fakes` must
// stay above the references taken from it, and `cwd` gives the folder expected when the session
// has no usable one of its own.
struct SwitchRun : ::testing::Test {
  trovane::testing::WorkingDir cwd;
  trovane::testing::TempDir elsewhere;
  FakeRegistry fakes;
  FakeProvider& claude = fakes.add("claude", "Claude Code");
  FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");

  // This id comes back as the target session and inside the resume command that the result dialog
  // shows.
  void SetUp() override { codex.new_session_id = "019-new"; }

  // Registers a session twice under one path: as a summary, which the lookup by id reads, and as
  // the full session to convert. `at` orders the summaries in time, so the highest one in a folder
  // is its latest.
  void offer(const std::string& id, std::optional<std::string> dir, std::int64_t at = 1) {
    const std::string path = "/store/" + id;
    claude.summaries.push_back({at, id, std::nullopt, std::move(dir), path});
    TrovaneSession session;
    session.session.id = id;
    claude.sessions[path] = session;
  }

  std::string run(std::string from, std::string to, std::optional<std::string> sid,
                  std::optional<std::string> lang = std::nullopt) {
    return run_switch(fakes.registry(),
                      SwitchQuery{std::move(from), std::move(to), std::move(sid), std::move(lang)});
  }
};

TEST_F(SwitchRun, SameSourceAndTargetTouchesNoStore) {
  // The session exists, so the refusal below can only come from comparing the two agents.
  offer("s1", cwd.path().string());
  EXPECT_EQ(run("codex", "codex", "s1", "en"),
            "<dialog><article><header><h3>Error</h3><button type=\"button\" "
            "onclick=\"closeModal()\">Close</button></header><p>Source and target cannot be the "
            "same</p><footer><button class=\"invert\" type=\"button\" "
            "onclick=\"closeModal()\">Close</button></footer></article></dialog>");
  EXPECT_TRUE(has(run("claude", "claude", std::nullopt), "<p>来源和目标不能相同</p>"));
  // run_switch compares the agents before it looks up a provider or lists sessions, so neither
  // fake records a call.
  EXPECT_TRUE(claude.calls.empty());
  EXPECT_TRUE(codex.calls.empty());
  // Letter case makes a different id: the check passes and the operation reports it.
  EXPECT_TRUE(has(run("Claude", "claude", "s1", "en"), "<p>Unknown source provider: Claude</p>"));
}

TEST_F(SwitchRun, BlankIdMeansLatestHereAndOtherIdsPassUntrimmed) {
  offer("older", cwd.path().string(), 1);
  offer("latest", cwd.path().string(), 5);
  // Three spaces trim to nothing, so no id is passed on and the session at time 5 wins over the
  // one at time 1.
  const std::string html = run("claude", "codex", "   ", "en");
  EXPECT_TRUE(has(html, "<code>Claude Code / latest</code>")) << html;
  // Trimming only decides whether the id is blank; the id itself goes on as typed. The double
  // space in the message is its own space followed by the id's leading one.
  EXPECT_TRUE(has(run("claude", "codex", " latest "), "<p>Session not found:  latest </p>"));
}

TEST_F(SwitchRun, WritesForTheSessionsOwnFolderWhenItExists) {
  offer("mine", elsewhere.path().string());
  // This subfolder is never created, so the session names a project folder that no longer exists.
  offer("gone", (elsewhere.path() / "removed").string());
  offer("nodir", std::nullopt);
  offer("here", cwd.path().string());
  // The temporary stream closes at the end of the statement, so the file exists before the switch
  // runs. It is a path that exists but is not a folder, which must not be used as one.
  std::ofstream(elsewhere.path() / "a-file") << "x";
  offer("file", (elsewhere.path() / "a-file").string());

  struct Case {
    std::optional<std::string> id;
    fs::path expected_dir;
  };
  // Only "mine" names a folder that exists, so it alone is written for there. With no id, the
  // project folder is not looked up at all, and the "here" session gives the current folder
  // something to convert.
  const Case cases[] = {
      {"mine", elsewhere.path()}, {"gone", cwd.path()},       {"nodir", cwd.path()},
      {"file", cwd.path()},       {std::nullopt, cwd.path()},
  };
  for (const Case& c : cases) {
    // The fake keeps its calls across runs, so they are cleared to let each case expect exactly
    // one import.
    codex.calls.clear();
    const std::string html = run("claude", "codex", c.id);
    SCOPED_TRACE(c.id.value_or("(no id)"));
    EXPECT_TRUE(has(html, "class=\"switch-result-modal\"")) << html;
    ASSERT_EQ(codex.calls.size(), 1u);
    // The expected folder is made canonical because the recorded path has symbolic links resolved,
    // and a temporary folder may sit behind one.
    EXPECT_EQ(codex.calls[0], "import " + fs::canonical(c.expected_dir).string());
  }
}

TEST_F(SwitchRun, ResultDialogNamesBothSidesAndTheResumeCommand) {
  // Angle brackets in the id let the checks below prove that the result grid escapes session ids.
  offer("s<1>", std::nullopt);
  const std::string en = run("claude", "codex", "s<1>", "en");
  EXPECT_EQ(en.rfind("<dialog class=\"switch-result-modal\" "
                     "data-after-close=\"afterDeleteRefresh\"><article><header><h3>Switch "
                     "Complete</h3>",
                     0),
            0u);
  // One unbroken string pins the order as well as the content: source row, target row, resume
  // command, then the steps to verify.
  EXPECT_TRUE(has(en,
                  "<div class=\"result-grid\"><span>Source</span><code>Claude Code / "
                  "s&lt;1&gt;</code><span>Target</span><code>Codex (OpenAI) / 019-new</code>"
                  "</div><div class=\"verify-block\"><span class=\"block-label\">Resume "
                  "Command</span><pre tabindex=\"0\" role=\"group\" aria-label=\"Resume Command\"><code>codex "
                  "resume 019-new</code></pre></div><div "
                  "class=\"verify-block\"><span class=\"block-label\">How to Verify</span>"));
  // The two buttons differ in effect: Later only closes the dialog, while Refresh List also calls
  // the function named in data-after-close.
  EXPECT_TRUE(has(en,
                  "<button type=\"button\" onclick=\"closeModal()\">Later</button><button "
                  "class=\"invert\" type=\"button\" onclick=\"closeModal(); "
                  "afterDeleteRefresh();\">Refresh List</button></footer></article></dialog>"));
  const std::string zh = run("claude", "codex", "s<1>");
  EXPECT_TRUE(has(zh, "<h3>切换完成</h3>"));
  EXPECT_TRUE(has(zh, "<strong>切换成功</strong><p>目标终端智能体已经写入新的会话。</p>"));
  EXPECT_TRUE(has(zh, ">稍后刷新</button>"));
}

TEST_F(SwitchRun, ErrorsShowTheOutermostMessageOnly) {
  offer("s1", std::nullopt);
  // context() wraps the first error in a new outer message, so "disk full" becomes the cause,
  // which the dialog must leave out.
  codex.import_error = Error("disk full").context("Failed to write Codex session");
  const std::string html = run("claude", "codex", "s1");
  EXPECT_TRUE(has(html, "<h3>错误</h3>"));
  EXPECT_TRUE(has(html, "<p>Failed to write Codex session</p>"));
  EXPECT_FALSE(has(html, "disk full"));
  // The import error is still set on codex, but this target is not registered, so the failure
  // reported is the unknown provider.
  EXPECT_TRUE(has(run("claude", "nobody", "s1", "en"), "<p>Unknown target provider: nobody</p>"));
}

}  // namespace
}  // namespace trovane::web
