// The delete confirmation and deletion, the rename form and renaming: exact markup,
// ids and titles escaped but never re-encoded, errors, and the result buttons.
#include <gtest/gtest.h>

#include "operations/testing/fake_provider.hpp"
#include "web/dialogs/delete_modal.hpp"
#include "web/dialogs/rename_modal.hpp"

namespace trovane::web {
namespace {

using trovane::testing::FakeProvider;
using trovane::testing::FakeRegistry;

// Tests the delete and rename dialogs by calling their render and run functions directly, without
// a server or routes. `FakeRegistry` hands out `FakeProvider` objects that record calls as text,
// such as `remove abc`, and can be given an error to return, so a test can compare both the markup
// and what reached the provider. Full strings pin the English markup of the forms and results; the
// Chinese versions, special characters and failures are checked by pieces found with `has`.
constexpr DialogLanguage kZh{false};
constexpr DialogLanguage kEn{true};

bool has(const std::string& html, const std::string& piece) {
  return html.find(piece) != std::string::npos;
}

TEST(DeleteDialogs, ConfirmationCarriesTheExecUrl) {
  EXPECT_EQ(render_delete_confirmation("codex", "abc", kEn),
            "<dialog><article><header><h3>Delete Session</h3><button type=\"button\" "
            "onclick=\"closeModal()\">Close</button></header><p>Delete this session?</p><p><code>"
            "abc</code></p><footer><button type=\"button\" onclick=\"closeModal()\">Cancel</button>"
            "<button class=\"invert\" type=\"button\" data-modal=\"/modal/delete/exec/codex/abc?"
            "lang=en\">Delete</button></footer></article></dialog>");
  // The language code in the URL and the labels must switch together.
  const std::string zh = render_delete_confirmation("codex", "abc", kZh);
  EXPECT_TRUE(has(zh, "data-modal=\"/modal/delete/exec/codex/abc?lang=zh\">删除</button>"));
  EXPECT_TRUE(has(zh, "<p>确认删除这个会话？</p>"));
  // Decoded path values are percent-encoded again for the URL, so that the exec route
  // gets back the very id that was confirmed; the text shows it as it is.
  const std::string odd = render_delete_confirmation("cl\"aude", "a b&<c>?#%+", kZh);
  // The visible text needs just HTML escaping: `&`, `<` and `>` become entities, while `?#%+`
  // stay.
  EXPECT_TRUE(has(odd, "<code>a b&amp;&lt;c&gt;?#%+</code>"));
  // In the path a quote becomes `%22` and a blank `%20`. `?` and `#` must be encoded too, or they
  // would end the path, and `%` becomes `%25` so that one decoding gives it back.
  EXPECT_TRUE(has(odd, "data-modal=\"/modal/delete/exec/cl%22aude/a%20b%26%3Cc%3E%3F%23%25%2B?lang=zh\""));
}

TEST(DeleteDialogs, DeletionResultGoesBackToTheListFromASessionPage) {
  FakeRegistry fakes;
  FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");
  const std::string en = run_delete(fakes.registry(), "codex", "abc", kEn);
  EXPECT_EQ(codex.calls, std::vector<std::string>{"remove abc"});
  EXPECT_EQ(
      en,
      "<dialog data-after-close=\"afterDeleteRefresh\"><article><header><h3>Deleted</h3><button type=\"button\" "
      "onclick=\"closeModal()\">Close</button></header><p>Session deleted.</p><p "
      "class=\"modal-subtitle\">Deletion is complete; returning only rescans and refreshes "
      "the session list.</p><footer><button class=\"invert\" type=\"button\" "
      "onclick=\"closeModal(); afterDeleteRefresh();\">Refresh List</button></footer>"
      "</article></dialog>");
  // The fake accepts a second removal of the same id, so the Chinese result can reuse it.
  const std::string zh = run_delete(fakes.registry(), "codex", "abc", kZh);
  EXPECT_TRUE(has(zh, "<h3>已删除</h3>"));
  EXPECT_TRUE(has(zh, "<p>会话已删除。</p>"));
  EXPECT_TRUE(has(zh, ">刷新列表</button>"));
}

TEST(DeleteDialogs, FailuresShowTheErrorDialog) {
  FakeRegistry fakes;
  FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");
  // `xyz` was not added to the registry, so the lookup fails and the dialog names it.
  EXPECT_TRUE(has(run_delete(fakes.registry(), "xyz", "abc", kEn),
                  "<h3>Error</h3><button type=\"button\" onclick=\"closeModal()\">Close</button>"
                  "</header><p>Unknown provider: xyz</p>"));
  // `context` puts an outer message around the cause. The dialog shows the outer one, escaped, and
  // leaves the cause out.
  codex.remove_error = Error("permission denied").context("Failed to remove <rollout>");
  const std::string html = run_delete(fakes.registry(), "codex", "abc", kZh);
  EXPECT_TRUE(has(html, "<p>Failed to remove &lt;rollout&gt;</p>"));
  EXPECT_FALSE(has(html, "permission denied"));
}

TEST(RenameDialogs, FormPostsToTheExecRoute) {
  EXPECT_EQ(render_rename_form("claude", "abc", kEn),
            "<dialog><article><header><h3>Rename Session</h3><button type=\"button\" "
            "onclick=\"closeModal()\">Close</button></header><form method=\"get\" "
            "action=\"/modal/rename/exec/claude/abc\" data-modal-form><input type=\"hidden\" "
            "name=\"lang\" value=\"en\"><div class=\"field\"><label for=\"title\">New Title</label>"
            "<input id=\"title\" type=\"text\" name=\"title\" required></div><footer><button "
            "type=\"button\" onclick=\"closeModal()\">Cancel</button><button class=\"invert\" "
            "type=\"submit\">Save</button></footer></form></article></dialog>");
  // The id goes into the path of the form's action, so even `&` and `+` are percent-encoded, and
  // its quote cannot end the attribute.
  const std::string zh = render_rename_form("claude", "a\"b?#%&+ c", kZh);
  EXPECT_TRUE(has(zh, "action=\"/modal/rename/exec/claude/a%22b%3F%23%25%26%2B%20c\""));
  EXPECT_TRUE(has(zh, "value=\"zh\""));
  EXPECT_TRUE(has(zh, "<h3>重命名会话</h3>"));
  EXPECT_TRUE(has(zh, "<label for=\"title\">新标题</label>"));
}

TEST(RenameDialogs, TitlePassesUnchangedAndIsShownEscaped) {
  FakeRegistry fakes;
  FakeProvider& claude = fakes.add("claude", "Claude Code");
  // The title keeps its leading and trailing blank, and its tag is escaped for display only.
  EXPECT_EQ(run_rename(fakes.registry(), "claude", "abc", " <b>&x ", kEn),
            "<dialog data-after-close=\"refreshMain\"><article><header><h3>Renamed</h3><button type=\"button\" "
            "onclick=\"closeModal()\">Close</button></header><p>title=<code> &lt;b&gt;&amp;x "
            "</code></p><footer><button class=\"invert\" type=\"button\" onclick=\"closeModal(); "
            "refreshMain();\">Done</button></footer></article></dialog>");
  // An empty title is not refused; it reaches the provider as it is.
  const std::string zh = run_rename(fakes.registry(), "claude", "abc", "", kZh);
  EXPECT_TRUE(has(zh, "<h3>已重命名</h3>"));
  EXPECT_TRUE(has(zh, "<p>title=<code></code></p>"));
  EXPECT_TRUE(has(zh, ">完成</button>"));
  // The two blanks after `abc` are the separator and the title's own first character; the second
  // entry ends in the separator because its title is empty.
  EXPECT_EQ(claude.calls, (std::vector<std::string>{"rename abc  <b>&x ", "rename abc "}));
  EXPECT_TRUE(has(run_rename(fakes.registry(), "nope", "abc", "t", kZh),
                  "<h3>错误</h3><button type=\"button\" onclick=\"closeModal()\">关闭</button>"
                  "</header><p>Unknown provider: nope</p>"));
}

}  // namespace
}  // namespace trovane::web
