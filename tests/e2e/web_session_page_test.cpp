// The session page over the real server, with stores of all three agents under a
// temporary HOME: headers, Back links and the recorded workspace, every block kind
// the stores give with their cuts, escaping, and the error pages.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "harness.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

// Takes a string, not a char, because the characters repeated may be several bytes long in UTF-8:
// 1200 times "思" is 3600 bytes.
std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class WebSessionPage : public ::testing::Test {
 protected:
  TempHome home;
  // Built from `home`, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string project = (home.path() / "proj").string();
  std::string codex_id;
  std::string opencode_id;

  void SetUp() override {
    // The folder must really exist. A session whose folder is missing gets an error page in place
    // of its content, as the session "gone" shows.
    fs::create_directories(project);
    codex_id = install_codex_fixture(home, project);
    opencode_id = install_opencode_fixture(home, project);
    // Holds the block kinds with their edge cases: texts exactly at a cut and one character past
    // it, a tool call with no input, a null one and an object, and results with the error flag
    // absent, false and true.
    write_claude_session(
        home, "blocks", project, "All <kinds>",
        {{"user", json_string("look at `this` & <that>")},
         {"assistant",
          "[{\"type\":\"thinking\",\"thinking\":" + json_string(repeat("思", 1200)) +
              ",\"signature\":\"SIG\"},{\"type\":\"thinking\",\"thinking\":" + json_string(repeat("想", 1201)) +
              "},{\"type\":\"tool_use\",\"id\":\"TU1\",\"name\":\"NoInput\"},"
              "{\"type\":\"tool_use\",\"id\":\"TU2\",\"name\":\"NullInput\",\"input\":null},"
              "{\"type\":\"tool_use\",\"id\":\"TU3\",\"name\":\"Bash\",\"input\":"
              "{\"z\":1,\"cmd\":\"ls <dir>\"}}]",
          "2025-01-02T03:04:06.500Z"},
         {"user",
          "[{\"type\":\"tool_result\",\"tool_use_id\":\"TU1\",\"content\":" + json_string(repeat("r", 1600)) +
              "},{\"type\":\"tool_result\",\"tool_use_id\":\"TU2\",\"content\":" + json_string(repeat("é", 1601)) +
              ",\"is_error\":false},{\"type\":\"tool_result\",\"tool_use_id\":\"TU3\","
              "\"content\":\"denied\",\"is_error\":true}]"}});
    // No title, no prompt and no folder: the agent's listing gives it no title.
    write_claude_session(home, "untitled", "", "", {{"assistant", "[{\"type\":\"text\",\"text\":\"hi\"}]"}});
    // The folder named here is never created, which is what makes this session's page an error.
    write_claude_session(home, "gone", (home.path() / "removed").string(), "", {{"user", json_string("hi")}});
    // The id has the characters that matter in HTML text, in a quoted attribute and in a URL, so
    // one page can test all three.
    write_claude_session(home, "q\"<x>&'", project, "", {{"user", json_string("hi")}});
  }

  // Gives the file's text as it stands on disk, so tests can see both what the server recorded and
  // whether it touched the file.
  std::string config() const { return home.read(".trovane/config.json"); }
};

TEST_F(WebSessionPage, HeaderBackLinkAndWorkspace) {
  ServerProcess server(home);
  struct Case {
    std::string target;
    // Left empty where the title is not checked; then only its fixed beginning is.
    std::string title;  // the page title after "trovane - "
    std::vector<std::string> contains;
    std::vector<std::string> absent;
  };
  // Stops before the language so that a case can add its own. The ampersands are written as
  // entities because the link stands inside an attribute.
  const std::string back_to_project =
      "href=\"/?workspace=" + url_encoded(project) + "&amp;per_page=12&amp;visible=12&amp;lang=";
  // The order matters. A language chosen with `lang` carries over to later requests: the third
  // case gives none and still expects English, because the second asked for it. A workspace in the
  // query counts only for a session without a folder of its own, so "blocks" shows its project and
  // not the one asked for.
  const Case cases[] = {
      {"/sessions/claude/untitled",
       "(untitled)",
       {"<p class=\"eyebrow\">claude</p><h1>(untitled)</h1>", "<span>messages=1</span></div>",
        "<a class=\"button\" href=\"/?lang=zh\">返回</a>",
        "data-modal=\"/modal/rename/claude/untitled?lang=zh\">重命名</button>",
        "data-modal=\"/modal/delete/claude/untitled?lang=zh\">删除</button>"},
       {"workspace=<code>"}},
      {"/sessions/claude/untitled?workspace=%2Fsomewhere%2Felse&lang=en",
       "(untitled)",
       {"<span>workspace=<code>/somewhere/else</code></span>",
        "href=\"/?workspace=%2Fsomewhere%2Felse&amp;per_page=12&amp;visible=12&amp;lang=en\">"
        "Back</a>",
        ">Rename</button>", ">Delete</button>"},
       {}},
      {"/sessions/claude/blocks?workspace=%2Fignored",
       "All &lt;kinds&gt;",
       {"<h1>All &lt;kinds&gt;</h1>", "<span>messages=3</span>",
        "<span>workspace=<code>" + project + "</code></span>", back_to_project + "en\">Back</a>"},
       {"ignored"}},
      {"/sessions/codex/" + codex_id + "?lang=zh",
       "Say hello and run echo (tui-19b516)",
       {"<p class=\"eyebrow\">codex</p>", "<span>workspace=<code>" + project + "</code></span>",
        "<span>messages=4</span>", "<span class=\"msg-role\">system</span>"},
       {}},
      {"/sessions/opencode/" + opencode_id,
       "",
       {"<p class=\"eyebrow\">opencode</p>", "<span>workspace=<code>" + project + "</code></span>",
        "<summary class=\"block-label\">tool result</summary><pre tabindex=\"0\" role=\"group\" aria-label=\"tool "
        "result\"><code>hello-from-tool\n</code>"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse page = server.request("GET", c.target);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    if (!c.title.empty()) {
      EXPECT_TRUE(has(page.body, "<title>trovane - " + c.title + "</title>"));
    }
    EXPECT_TRUE(has(page.body, "<title>trovane - ")) << page.body.substr(0, 2000);
    // Error pages also answer 200, so the status proves little; this is the heading that they
    // carry.
    EXPECT_FALSE(has(page.body, "操作失败")) << page.body;
    // Used only in failure messages. When there is no main element, find() gives npos, which
    // substr would reject with an exception; the minimum turns that into an empty string.
    const std::string main_part = page.body.substr(std::min(page.body.find("<main>"), page.body.size()));
    for (const std::string& piece : c.contains) {
      EXPECT_TRUE(has(page.body, piece)) << piece << "\n" << main_part.substr(0, 4000);
    }
    for (const std::string& piece : c.absent) EXPECT_FALSE(has(page.body, piece)) << piece;
  }
  // Only a session's own folder is ever recorded.
  EXPECT_TRUE(has(config(), "\"selected_workspace\": " + json_string(project)));
  // The folders from the two queries were shown or passed over, but neither may have reached the
  // settings file.
  EXPECT_FALSE(has(config(), "somewhere"));
  EXPECT_FALSE(has(config(), "ignored"));
}

TEST_F(WebSessionPage, EveryBlockKindWithItsCuts) {
  ServerProcess server(home);
  const std::string body = server.request("GET", "/sessions/claude/blocks?lang=en").body;
  // Cuts count characters, not bytes: 1200 three-byte characters pass whole, while 1201 lose one
  // and gain a line with dots. Tool results do the same at 1600. A missing input gives no code
  // block but a null one prints null, keys come out sorted (cmd before z), and the time loses its
  // fraction and zone.
  const std::string expected[] = {
      "<div>look at <code>this</code> &amp; &lt;that&gt;<br></div>",
      "<summary class=\"block-label\">thinking</summary><p>" + repeat("思", 1200) + "</p>",
      "<summary class=\"block-label\">thinking</summary><p>" + repeat("想", 1200) + "\n...</p>",
      "<summary class=\"block-label\">tool: NoInput</summary></details>",
      "<summary class=\"block-label\">tool: NullInput</summary><pre tabindex=\"0\" role=\"group\" "
      "aria-label=\"tool: NullInput\"><code>null</code></pre>",
      "<summary class=\"block-label\">tool: Bash</summary><pre tabindex=\"0\" role=\"group\" aria-label=\"tool: "
      "Bash\"><code>{\n  &quot;cmd&quot;: "
      "&quot;ls &lt;dir&gt;&quot;,\n  &quot;z&quot;: 1\n}</code></pre>",
      "<summary class=\"block-label\">tool result</summary><pre tabindex=\"0\" role=\"group\" aria-label=\"tool "
      "result\"><code>" +
          repeat("r", 1600) + "</code></pre>",
      "<summary class=\"block-label\">tool result</summary><pre tabindex=\"0\" role=\"group\" aria-label=\"tool "
      "result\"><code>" +
          repeat("é", 1600) + "\n...</code></pre>",
      "<summary class=\"block-label\">tool result: error</summary><pre tabindex=\"0\" role=\"group\" "
      "aria-label=\"tool result: error\"><code>denied</code>",
      "<span class=\"msg-role\">assistant</span><span>2025-01-02 03:04:06</span>",
  };
  // The pieces can be thousands of characters long, so a failure prints only the start of each.
  for (const std::string& piece : expected) EXPECT_TRUE(has(body, piece)) << piece.substr(0, 80);
  // The signature and the ids that tie a result to its call are in the stored session but must not
  // appear anywhere on the page.
  for (const char* hidden : {"SIG", "TU1", "TU2", "TU3"}) EXPECT_FALSE(has(body, hidden)) << hidden;
}

TEST_F(WebSessionPage, IdsWithQuotesAndMarkupAreEscapedAndEncoded) {
  ServerProcess server(home);
  // The id is percent-encoded as one path segment; its raw quotes, brackets and space-free
  // ampersand would not survive in a request line as meant.
  const std::string body = server.request("GET", "/sessions/claude/" + url_encoded("q\"<x>&'")).body;
  EXPECT_TRUE(has(body, "<span>id=<code>q&quot;&lt;x&gt;&amp;'</code></span>")) << body;
  // In the text above, the id is escaped for HTML and its apostrophe stays. Here it is part of a
  // URL, so each special character is percent-encoded and nothing is left for HTML escaping.
  EXPECT_TRUE(has(body, "data-modal=\"/modal/rename/claude/q%22%3Cx%3E%26%27?lang=zh\""));
  EXPECT_TRUE(has(body, "data-modal=\"/modal/delete/claude/q%22%3Cx%3E%26%27?lang=zh\""));
  EXPECT_FALSE(has(body, "<x>"));
}

TEST_F(WebSessionPage, ErrorPagesStay200InTheirLanguage) {
  ServerProcess server(home);
  struct Case {
    std::string target;
    std::string message;
    std::string html_lang;
  };
  // The order matters here too: the first case gets the default Chinese, the second switches to
  // English, and the last two, which name no language, stay in English.
  const Case cases[] = {
      {"/sessions/nobody/x", "Unknown provider: nobody", "zh-CN"},
      {"/sessions/claude/missing?lang=en", "Session not found: missing", "en"},
      {"/sessions/codex/missing", "Session not found: missing", "en"},
      {"/sessions/claude/gone",
       "Workspace does not exist or is inaccessible: " + (home.path() / "removed").string(), "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse page = server.request("GET", c.target);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_TRUE(has(page.body, "<html lang=\"" + c.html_lang + "\">"));
    // Title and heading are in Chinese even on pages marked as English; only the lang attribute
    // follows the choice.
    EXPECT_TRUE(has(page.body, "<title>trovane - 错误</title>"));
    EXPECT_TRUE(has(page.body, "<div class=\"empty-state\"><h2>操作失败</h2><p>" + c.message + "</p></div>"));
  }
  // Settings that cannot be read: the error page in Chinese, and the file stays.
  home.write(".trovane/config.json", "{\"web\":{\"language\":\"EN\"}}");
  // The server was started with readable settings and has answered several pages, so this failure
  // shows that the file is read again later. The request asks for English and gets Chinese all the
  // same.
  const HttpResponse page = server.request("GET", "/sessions/claude/blocks?lang=en");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "<html lang=\"zh-CN\">"));
  EXPECT_TRUE(has(page.body, "Failed to parse config file: "));
  // Compared byte for byte: the request must not replace a file it could not parse.
  EXPECT_EQ(config(), "{\"web\":{\"language\":\"EN\"}}");
}

// A database that cannot be read says why, rather than that the session is not there.
TEST_F(WebSessionPage, AnOpenCodeDatabaseThatCannotBeReadShowsItsCause) {
  // Overwrites the database that SetUp installed, before the server starts. The id asked for below
  // was a real one there, so "not found" would mislead.
  home.write(".local/share/opencode/opencode.db", "this is not a database at all, only text");
  ServerProcess server(home);
  const HttpResponse page = server.request("GET", "/sessions/opencode/" + opencode_id + "?lang=en");
  EXPECT_EQ(page.status, 200);
  // The text is SQLite's own message for a file without its format, passed on unchanged.
  EXPECT_TRUE(has(page.body, "<div class=\"empty-state\"><h2>操作失败</h2><p>file is not a database</p></div>"))
      << page.body;
}

// An id echoed on an error page or dialog never brings its control characters along.
TEST_F(WebSessionPage, ControlCharactersInEchoedIdsBecomeReplacementCharacters) {
  ServerProcess server(home);
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string target;
    int status;
    std::string shown;
  };
  // Each control character becomes one replacement: CR and LF give two, while the two bytes C2 85
  // are the single character U+0085 and give one. After an escape character the rest, "[31m",
  // stays as plain text. An id with a zero byte is refused with 400; the others are merely not
  // found.
  const Case cases[] = {
      {"/sessions/claude/miss%01ing%7F", 200, "Session not found: miss" + fffd + "ing" + fffd},
      {"/sessions/claude/x%00y%1B%5B31m", 400, "Invalid session id: x" + fffd + "y" + fffd + "[31m"},
      {"/modal/delete/exec/nobody%0D%0A/x?lang=en", 200, "Unknown provider: nobody" + fffd + fffd},
      {"/modal/rename/exec/claude/%00?title=t", 400, "Invalid session id: " + fffd},
      {"/modal/switch/exec?from=claude&to=codex&session_id=a%C2%85b", 200, "Session not found: a" + fffd + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse answer = server.request("GET", c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(has(answer.body, "<p>" + c.shown + "</p>")) << answer.body;
    // The byte is taken as unsigned because, as a signed char, the bytes of Chinese text would be
    // negative and count as below 0x20. Newlines are let through, and U+0085 has no byte in this
    // range, so for those two the comparison with `shown` does the work.
    const auto raw = std::count_if(answer.body.begin(), answer.body.end(), [](unsigned char byte) {
      return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
    EXPECT_EQ(raw, 0);
  }
}

}  // namespace
}  // namespace trovane::e2e
