// The workspace history dialog: empty state, order, names, times, and paths that reach
// a script string inside an attribute.
#include <gtest/gtest.h>

#include "web/dialogs/dialog_test_home.hpp"
#include "web/dialogs/workspaces_modal.hpp"

namespace trovane::web {
namespace {

// Checks the rendered history dialog as text, against a temporary home whose config each test
// writes or leaves absent. The tests call the renderer directly, without a request, and look for
// exact pieces of HTML with the substring helper. Together they cover the empty list, a list of
// awkward paths and times, the script-string helper alone, and a config that does not parse.
bool has(const std::string& html, const std::string& piece) {
  return html.find(piece) != std::string::npos;
}

TEST(WorkspaceHistory, EmptyHistoryHasNoList) {
  testing::TestHome home;
  const std::string zh = render_workspace_history(std::nullopt);
  // Compares the whole dialog once, so a change to any tag or label shows up here; no language
  // given means the Chinese labels.
  EXPECT_EQ(zh,
            "<dialog class=\"workspace-history-modal\"><article><header><div><h3>历史工作空间</h3>"
            "<p class=\"modal-subtitle\">选择后会立即切换并记录到配置。</p></div><button "
            "type=\"button\" onclick=\"closeModal()\">关闭</button></header><p>还没有记录工作空间。"
            "</p><footer><button class=\"invert\" type=\"button\" onclick=\"closeModal()\">完成"
            "</button></footer></article></dialog>");
  const std::string en = render_workspace_history("en");
  EXPECT_TRUE(has(en,
                  "<h3>Workspace History</h3><p class=\"modal-subtitle\">Selecting one "
                  "switches immediately and records it in the config.</p>"));
  EXPECT_TRUE(has(en, "<p>No workspaces have been recorded yet.</p>"));
  EXPECT_TRUE(has(en, ">Done</button>"));
  EXPECT_FALSE(has(en, "workspace-history-list"));
  // Showing the dialog must not create a config as a side effect.
  EXPECT_FALSE(home.read_config());
}

TEST(WorkspaceHistory, ItemsInRecentOrderWithTimesAndEscapedPaths) {
  testing::TestHome home;
  home.write_config(R"({"workspaces":[
    {"path":"/old/seconds","last_viewed_at":1700000000},
    {"path":"C:\\a\\it's \"q\"\\","last_viewed_at":1700000000000},
    {"path":"/before/epoch","last_viewed_at":-1},
    {"path":"/tie/first","last_viewed_at":1000000000000},
    {"path":"/tie/second","last_viewed_at":1000000000000},
    {"path":"/line\nbreak\r<x>&","last_viewed_at":9223372036854775807}
  ]})");
  const std::string html = render_workspace_history("en");
  // In the script string the trailing backslash must come out doubled, or it would escape the
  // closing apostrophe. The code element shows the same path with HTML escaping only.
  const std::string expected_item =
      "<button class=\"workspace-history-item\" type=\"button\" onclick=\"goWorkspace('C:\\\\a\\\\"
      "it\\'s &quot;q&quot;\\\\')\"><span class=\"workspace-history-name\">it's &quot;q&quot;"
      "</span><code>C:\\a\\it's &quot;q&quot;\\</code><span class=\"workspace-history-time\">"
      "2023-11-14 22:13</span></button>";
  EXPECT_TRUE(has(html, expected_item)) << html;
  EXPECT_TRUE(has(html, "goWorkspace('/line\\nbreak\\r&lt;x&gt;&amp;')"));
  // The largest 64-bit value, taken as milliseconds, lies millions of years past the supported
  // range and is shown as a dash.
  EXPECT_TRUE(has(html, "<span class=\"workspace-history-time\">-</span>"));

  // Largest stored value first (a seconds value sorts below every milliseconds one),
  // equal values in stored order, negative last.
  const char* order[] = {"/line", "C:\\a", "/tie/first", "/tie/second", "/old/seconds", "/before/epoch"};
  // Each search starts at the previous hit, so a path that appears too early is not found and the
  // test fails.
  std::size_t at = 0;
  for (const char* path : order) {
    const std::size_t next = html.find(std::string("<code>") + path, at);
    ASSERT_NE(next, std::string::npos) << path;
    at = next;
  }
  EXPECT_TRUE(has(html,
                  "<code>/old/seconds</code><span class=\"workspace-history-time\">"
                  "2023-11-14 22:13</span>"));
  // 1000000000000 is the first positive value read as milliseconds, which gives second 1000000000.
  EXPECT_TRUE(has(html,
                  "<code>/tie/first</code><span class=\"workspace-history-time\">"
                  "2001-09-09 01:46</span>"));
  // -1 is read as one second before the epoch, so the minute must round down to 23:59 of the day
  // before.
  EXPECT_TRUE(has(html,
                  "<code>/before/epoch</code><span class=\"workspace-history-time\">"
                  "1969-12-31 23:59</span>"));
  EXPECT_TRUE(has(html, "<span class=\"workspace-history-name\">seconds</span>"));
}

TEST(WorkspaceHistory, ScriptStringEscapingOrder) {
  // The backslash becomes two and the apostrophe gains one, which makes three backslashes before
  // the apostrophe. Double quote, < and & stay as they are, since they belong to the HTML step.
  EXPECT_EQ(single_quoted_script_text("a\\'b\n\r\"<&"), "a\\\\\\'b\\n\\r\"<&");
  EXPECT_EQ(single_quoted_script_text(""), "");
}

TEST(WorkspaceHistory, UnreadableSettingsGiveTheErrorDialog) {
  testing::TestHome home;
  // An unclosed array, so the parse fails and the message names the config path.
  home.write_config("[1");
  const std::string html = render_workspace_history(std::nullopt);
  EXPECT_TRUE(has(html, "<h3>错误</h3>"));
  EXPECT_TRUE(has(html, "<p>Failed to parse config file: " + home.config().string() + "</p>"));
}

}  // namespace
}  // namespace trovane::web
