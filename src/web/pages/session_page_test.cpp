// The session page: header, Back link and workspace, every block kind with its cuts,
// escaping of ids, and the error pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations/testing/fake_provider.hpp"
#include "platform/datetime.hpp"
#include "settings/config.hpp"
#include "web/dialogs/dialog_test_home.hpp"
#include "web/html/html.hpp"
#include "web/pages/session_page.hpp"

namespace trovane::web {
namespace {

namespace fs = std::filesystem;
using trovane::testing::FakeProvider;
using trovane::testing::FakeRegistry;

// A plain substring test. The expected pieces are therefore written with their surrounding tags
// wherever the exact extent of a text matters.
bool has(const std::string& html, const std::string& piece) {
  return html.find(piece) != std::string::npos;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The default time has a fraction and a zone, both of which the page has to drop. `at` must be
// readable, since the parsed result is dereferenced unchecked.
TrovaneMessage message(Role role, std::vector<ContentBlock> content, const char* at = "2024-05-06T07:08:09.123Z") {
  TrovaneMessage m;
  m.role = role;
  m.content = std::move(content);
  m.timestamp = *parse_datetime(at);
  return m;
}

// Draws the body without a workspace and with a Back URL that names none, so tests can check that
// the word does not turn up anywhere.
std::string body_of(const TrovaneSession& session, settings::Language lang = settings::Language::en) {
  return render_session_body(session, SessionView{"claude", "s1", std::nullopt, "/?lang=en", lang});
}

TEST(SessionBody, EveryBlockKind) {
  TrovaneSession s;
  s.session.title = "T";
  // One message holds all the kinds, so their order in the HTML is checked too. Values that must
  // not reach the page carry "hidden" in their text and are searched for below.
  s.messages.push_back(message(
      Role::Assistant, {ContentBlock::Text{"a <b> `c`\n\nd"}, ContentBlock::Thinking{"why <not>", "sig-hidden"},
                        ContentBlock::ToolUse{"tu-hidden", "Bash<x>", std::nullopt},
                        ContentBlock::ToolUse{"tu2", "Null", json::Value(nullptr)},
                        ContentBlock::ToolUse{"tu3", "Obj", json::Value::parse(R"({"b":1,"a":"<"})")},
                        ContentBlock::ToolResult{"tr-hidden", "out & err", std::nullopt},
                        ContentBlock::ToolResult{"tr2", "x", false}, ContentBlock::ToolResult{"tr3", "boom", true},
                        ContentBlock::Image{"image/png", "DATA-HIDDEN"},
                        ContentBlock::File{"/p/\"f\".txt", std::string("CONTENT-HIDDEN")}}));
  // A message without blocks must still get its article. Its time is a nanosecond before the new
  // year, so rounding instead of cutting would show another year.
  s.messages.push_back(message(Role::Developer, {}, "1999-12-31T23:59:59.999999999Z"));
  const std::string html = body_of(s);

  EXPECT_TRUE(has(html,
                  "<article class=\"msg-item\"><header class=\"msg-header\"><span "
                  "class=\"msg-role\">assistant</span><span>2024-05-06 07:08:09</span>"
                  "</header><div class=\"msg-body\"><div>a &lt;b&gt; <code>c</code><br><br>"
                  "d<br></div>"))
      << html;
  EXPECT_TRUE(has(html,
                  "<details class=\"thinking-block\"><summary class=\"block-label\">thinking"
                  "</summary><p>why &lt;not&gt;</p></details>"));
  // The summary is followed directly by the closing tag, so a tool call without input has no empty
  // scroll block.
  EXPECT_TRUE(has(html,
                  "<details class=\"tool-block\"><summary class=\"block-label\">tool: "
                  "Bash&lt;x&gt;</summary></details>"));
  // JSON null counts as input and gets its scroll block. The tool's name appears twice, in the
  // summary and in the label of the block.
  EXPECT_TRUE(has(html,
                  "<summary class=\"block-label\">tool: Null</summary><pre tabindex=\"0\" role=\"group\" "
                  "aria-label=\"tool: Null\"><code>null"
                  "</code></pre></details>"));
  // The keys come out sorted, "a" before "b", although the input had them the other way round.
  // Quotes and "<" inside the JSON are escaped after printing.
  EXPECT_TRUE(has(html,
                  "<summary class=\"block-label\">tool: Obj</summary><pre tabindex=\"0\" role=\"group\" "
                  "aria-label=\"tool: Obj\"><code>{\n  "
                  "&quot;a&quot;: &quot;&lt;&quot;,\n  &quot;b&quot;: 1\n}</code></pre>"));
  // The first result leaves its error flag absent and the second sets it to false. Both get the
  // same plain label, and true alone adds "error".
  EXPECT_TRUE(has(html,
                  "<details class=\"tool-block\"><summary class=\"block-label\">tool result"
                  "</summary><pre tabindex=\"0\" role=\"group\" aria-label=\"tool result\"><code>out &amp; "
                  "err</code></pre></details><details "
                  "class=\"tool-block\"><summary class=\"block-label\">tool result</summary>"
                  "<pre tabindex=\"0\" role=\"group\" aria-label=\"tool "
                  "result\"><code>x</code></pre></details><details class=\"tool-block\"><summary "
                  "class=\"block-label\">tool result: error</summary><pre tabindex=\"0\" role=\"group\" "
                  "aria-label=\"tool result: error\"><code>boom</code>"));
  EXPECT_TRUE(has(html,
                  "<div class=\"tool-block\"><span class=\"block-label\">image</span></div>"
                  "<div class=\"tool-block\"><span class=\"block-label\">file</span><code>"
                  "/p/&quot;f&quot;.txt</code></div></div></article>"));
  // Tool ids, the signature, the image's type and data and the file's content are all part of the
  // session but have no place in the page.
  for (const char* hidden :
       {"sig-hidden", "tu-hidden", "tr-hidden", "DATA-HIDDEN", "CONTENT-HIDDEN", "image/png"}) {
    EXPECT_FALSE(has(html, hidden)) << hidden;
  }
  EXPECT_TRUE(has(html,
                  "<span class=\"msg-role\">developer</span><span>1999-12-31 23:59:59"
                  "</span></header><div class=\"msg-body\"></div></article></div>"));
}

TEST(SessionBody, CutsCountCharactersNotBytes) {
  struct Case {
    std::size_t length;
    bool result;  // a tool result, else a thinking block
    bool cut;
  };
  // Each limit is tried at its exact length and one above, so an off-by-one in either direction
  // fails.
  const Case cases[] = {{1200, false, false}, {1201, false, true}, {1600, true, false}, {1601, true, true}};
  for (const Case& c : cases) {
    // This character takes three bytes in UTF-8. 1,200 of them are 3,600 bytes, so a limit that
    // counted bytes would cut a text that has to stay whole.
    const std::string text = repeat("汉", c.length);
    TrovaneSession s;
    s.messages.push_back(
        message(Role::Tool, {c.result ? ContentBlock(ContentBlock::ToolResult{"t", text, true})
                                      : ContentBlock(ContentBlock::Thinking{text, std::nullopt})}));
    const std::string html = body_of(s);
    const std::size_t limit = c.result ? 1600 : 1200;
    const std::string shown = c.cut ? repeat("汉", limit) + "\n..." : text;
    const std::string close = c.result ? "</code>" : "</p>";
    SCOPED_TRACE(c.length);
    // The ">" before and the closing tag after pin both ends. An uncut text followed by a stray
    // mark, or one cut too late, would not match.
    EXPECT_TRUE(has(html, ">" + shown + close));
  }
  // Tool input is cut after pretty printing, at 1,200 characters.
  TrovaneSession s;
  // Printed as JSON, the string is an opening quote, 1,300 letters and a closing quote, 1,302
  // characters. The cut at 1,200 keeps the opening quote and 1,199 letters, and the closing quote
  // is lost.
  s.messages.push_back(
      message(Role::Assistant, {ContentBlock::ToolUse{"t", "W", json::Value(repeat("é", 1300))}}));
  EXPECT_TRUE(has(body_of(s), "aria-label=\"tool: W\"><code>&quot;" + repeat("é", 1199) + "\n...</code></pre>"));
  // Message text is never cut.
  TrovaneSession long_text;
  // 5,000 characters lie above all three limits, so applying one of them to message text would
  // show here.
  long_text.messages.push_back(message(Role::User, {ContentBlock::Text{repeat("x", 5000)}}));
  EXPECT_TRUE(has(body_of(long_text), "<div>" + repeat("x", 5000) + "<br></div>"));
}

TEST(SessionBody, HeaderEscapesTheIdsAndDialogUrlsEncodeThem) {
  TrovaneSession s;
  s.messages.push_back(message(Role::User, {}));
  s.messages.push_back(message(Role::System, {}));
  // The ids hold characters that matter in HTML, in URLs or in both, so the same id has to appear
  // in two forms: escaped in the header and percent-encoded in the dialog URLs.
  const std::string html = render_session_body(
      s, SessionView{"cla<ude", "a\"b<c>&d", "/w/\"x\"", "/?workspace=%2Fw&x=1", settings::Language::zh});
  // The whole header is compared up to the message list, which also fixes the order of its parts.
  // The ampersand in the Back URL must be escaped exactly once.
  EXPECT_EQ(html.substr(0, html.find("<div class=\"msg-list\">")),
            "<section class=\"session-header\"><div><p class=\"eyebrow\">cla&lt;ude</p><h1>(untitled)"
            "</h1><div class=\"meta-line\"><span>id=<code>a&quot;b&lt;c&gt;&amp;d</code></span>"
            "<span>messages=2</span><span>workspace=<code>/w/&quot;x&quot;</code></span></div>"
            "</div><div class=\"session-actions\"><a class=\"button\" href=\"/?workspace=%2Fw&amp;"
            "x=1\">返回</a><button type=\"button\" data-modal=\"/modal/rename/cla%3Cude/"
            "a%22b%3Cc%3E%26d?lang=zh\">重命名</button><button type=\"button\" data-modal=\""
            "/modal/delete/cla%3Cude/a%22b%3Cc%3E%26d?lang=zh\">删除</button></div>"
            "</section>");
  const std::string en = body_of(s);
  EXPECT_TRUE(has(en, ">Back</a>"));
  EXPECT_TRUE(has(en, "?lang=en\">Rename</button>"));
  EXPECT_TRUE(has(en, "?lang=en\">Delete</button>"));
  // Holds for the whole body, Back link included, because the helper passes neither a workspace
  // nor a URL that names one.
  EXPECT_FALSE(has(en, "workspace="));
}

struct SessionPage : ::testing::Test {
  // Gives each test its own settings, so what one page view saves is seen by later views in the
  // same test and not by other tests.
  testing::TestHome home;
  trovane::testing::TempDir project;
  FakeRegistry fakes;
  // A reference to the provider held by `fakes`. Members are built in the order they are declared,
  // so `fakes` has to stay above it.
  FakeProvider& claude = fakes.add("claude", "Claude Code");

  // Registers a session twice, as a full session under its source path and as a summary with the
  // same path. The two must agree for the page to find it. The title is set in the summary alone,
  // so a title on the page comes from there.
  void offer(const std::string& id, std::optional<std::string> title, std::optional<std::string> project_dir) {
    TrovaneSession s;
    s.session.id = id;
    s.session.project_dir = project_dir;
    s.messages.push_back(message(Role::User, {ContentBlock::Text{"hi"}}));
    claude.sessions["/p/" + id] = s;
    claude.summaries.push_back({1, id, std::move(title), project_dir, "/p/" + id});
  }
  // Recording is left at its default, on, so each view may write to the settings of the test.
  std::string page(std::string_view id, std::string_view query = "", std::string_view provider = "claude") {
    return session_page_html(fakes.registry(), provider, id, query);
  }
};

TEST_F(SessionPage, UntitledWithoutWorkspace) {
  offer("s1", std::nullopt, std::nullopt);
  const std::string html = page("s1");
  EXPECT_TRUE(has(html, "<title>trovane - (untitled)</title>")) << html;
  EXPECT_TRUE(has(html, "<h1>(untitled)</h1>"));
  EXPECT_TRUE(has(html, "<a class=\"button\" href=\"/?lang=zh\">返回</a>"));
  EXPECT_FALSE(has(html, "workspace=<code>"));
  // The query named no language or count and the session has no folder, so there was nothing to
  // save and no file appears.
  EXPECT_FALSE(home.read_config());

  // A workspace the URL names is shown and used for Back, but not recorded.
  const std::string other = page("s1", "workspace=%2Ftmp%2Fq&lang=en&per_page=7");
  EXPECT_TRUE(has(other, "<span>workspace=<code>/tmp/q</code></span>")) << other;
  // per_page=7 sets both counts in the Back link, so the list opens with one page of rows.
  EXPECT_TRUE(has(other,
                  "href=\"/?workspace=%2Ftmp%2Fq&amp;per_page=7&amp;visible=7&amp;"
                  "lang=en\">Back</a>"));
  // The file exists now because the query named a language and a count. The checks below separate
  // the two effects: those were stored, the workspace was not.
  auto config = settings::load_config();
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->selected_workspace);
  EXPECT_TRUE(config->workspaces.empty());
  EXPECT_EQ(config->web.language, settings::Language::en);
}

TEST_F(SessionPage, OwnProjectFolderIsRecordedAndWinsOverTheQuery) {
  // A real folder is needed, since a project folder that does not exist leads to the error page,
  // as the "gone" session shows further down.
  const std::string dir = project.path().string();
  offer("s2", "Fix <it>", dir);
  const std::string html = page("s2", "workspace=%2Felsewhere");
  EXPECT_TRUE(has(html, "<title>trovane - Fix &lt;it&gt;</title>"));
  EXPECT_TRUE(has(html, "<span>workspace=<code>" + dir + "</code></span>"));
  // The losing workspace must not survive anywhere, neither in the header nor in the Back link.
  EXPECT_FALSE(has(html, "elsewhere"));
  EXPECT_TRUE(
      has(html, "href=\"/?workspace=" + percent_encode(dir) + "&amp;per_page=12&amp;visible=12&amp;lang=zh\""));
  auto config = settings::load_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->selected_workspace, dir);
  ASSERT_EQ(config->workspaces.size(), 1u);
  EXPECT_EQ(config->workspaces[0].path, dir);

  // The stored page size is used as read, unclamped.
  home.write_config(R"({"web":{"sessions_per_provider":900,"language":"en"}})");
  // Clamping belongs to counts that come from the query. This query is empty, so the 900 is taken
  // from the file and reaches the link as it stands.
  EXPECT_TRUE(has(page("s2"), "&amp;per_page=900&amp;visible=900&amp;lang=en\">Back</a>"));
}

TEST_F(SessionPage, ErrorPages) {
  // The folder inside the project is never created, so the session loads and the page fails one
  // step later, at its workspace.
  offer("gone", std::nullopt, (project.path() / "deleted").string());
  struct Case {
    std::string provider, id, query, message, lang_attr;
  };
  // The order matters. The first case runs on defaults and is in Chinese. The second stores
  // English, although its session is missing, and the third therefore gets English without asking
  // for it.
  const Case cases[] = {
      {"nobody", "s", "", "Unknown provider: nobody", "zh-CN"},
      {"claude", "missing", "lang=en", "Session not found: missing", "en"},
      {"claude", "gone", "",
       "Workspace does not exist or is inaccessible: " + (project.path() / "deleted").string(), "en"},
  };
  for (const Case& c : cases) {
    const std::string html = page(c.id, c.query, c.provider);
    SCOPED_TRACE(c.message);
    // The title is the same Chinese text in each case, even where the page's language attribute is
    // "en".
    EXPECT_TRUE(has(html, "<title>trovane - 错误</title>")) << html;
    EXPECT_TRUE(has(html, "<div class=\"empty-state\"><h2>操作失败</h2><p>" + c.message + "</p></div>"));
    EXPECT_TRUE(has(html, "lang=\"" + c.lang_attr + "\""));
  }
  // Preferences that cannot be read: the error page in Chinese, whatever the URL asks.
  home.write_config("{\"web\":7}");
  // The session "s" does not exist either, yet the message is about the settings, because the
  // preferences are read before the session is looked up.
  const std::string html = page("s", "lang=en");
  EXPECT_TRUE(has(html, "<html lang=\"zh-CN\">"));
  EXPECT_TRUE(has(html, "<p>Failed to parse config file: " + home.config().string() + "</p>"));
}

}  // namespace
}  // namespace trovane::web
