// The index page over the real server under a temporary HOME: the agents' own sessions
// of all three providers, the settings written by a view, the workspace candidates in
// turn, errors in Chinese, a failing listing, escaping, paging and bad queries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "web/html/html.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The recorded fixtures name this folder as their working directory. write_three_agents swaps it
// for the test's own folder, so the sessions count as belonging to that workspace.
constexpr const char* kRecordedDir = "/home/user/agents/proj";
constexpr const char* kClaudeId = "6c609864-5c1f-474a-9431-42f094aba6d9";
constexpr const char* kCodexId = "01a29aa1-ace7-77b2-af5f-da85452801e2";
constexpr const char* kCodexRollout = "rollout-2026-12-21T22-03-36-01a29aa1-ace7-77b2-af5f-da85452801e2.jsonl";
constexpr const char* kOpenCodeId = "ses_d655b3a63ffeTnwSHvIVt4j3PL";

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string is found at every position and the loop would
// not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". As in replace_all, `piece` must
// not be empty.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Creates the database file if needed and runs all statements of `sql` in one go. It returns void
// because the ASSERT macros need that; a failure leaves only this helper, and the calling test
// goes on with the failure recorded.
void exec_sql(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is null on success, and must be copied before it is freed. Checking `rc` only
  // after the close keeps a failing statement from leaving the handle open.
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// SQLite reserves names starting with "sqlite_" and creates sqlite_sequence itself for
// AUTOINCREMENT tables, so a dumped schema that holds this statement would be refused. The match
// is exact, newline included; a schema without it is returned unchanged.
std::string schema(const std::string& name) {
  std::string text = fixture(name);
  const std::string skip = "CREATE TABLE sqlite_sequence(name,seq);\n";
  if (auto at = text.find(skip); at != std::string::npos) text.erase(at, skip.size());
  return text;
}

// A Claude Code session of one prompt (its title) and one reply in `dir`.
std::string claude_session(const std::string& id, const std::string& dir, const std::string& title, int minute) {
  // `minute` is padded to two digits, so 7 gives 00:07:00, and it must lie in 0 to 59 to give a
  // valid time. Prompt and reply share this stamp.
  const std::string stamp =
      "2024-01-01T00:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000Z";
  json user = {{"type", "user"},     {"sessionId", id},   {"cwd", dir},
               {"timestamp", stamp}, {"uuid", id + "-u"}, {"message", {{"role", "user"}, {"content", title}}}};
  // The reply points back at the prompt through parentUuid. The extra braces around its content
  // make an array holding one text block, whereas the prompt's content is a plain string.
  json reply = {{"type", "assistant"},
                {"sessionId", id},
                {"cwd", dir},
                {"timestamp", stamp},
                {"uuid", id + "-a"},
                {"parentUuid", id + "-u"},
                {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "Done."}}}}}}};
  // dump() without an indent puts no line break in its output and escapes those inside strings, so
  // each record stays on one line as JSONL requires.
  return user.dump() + "\n" + reply.dump() + "\n";
}

// GoogleTest builds a new fixture object for each test, so no settings or sessions carry over from
// one to the next. The ServerProcess is a local of the test body and is therefore destroyed before
// `home_`.
class WebIndex : public ::testing::Test {
 protected:
  // Only computes the path; a test has to create the folder itself or call write_three_agents.
  std::string workspace() const { return (home_.path() / "proj").string(); }
  // The raw text, not parsed JSON, so tests can check that the file is unchanged to the byte.
  std::string settings() const { return home_.read(".trovane/config.json"); }
  bool has_settings() const { return fs::exists(home_.path() / ".trovane/config.json"); }
  void write_settings(const json& config) const { home_.write(".trovane/config.json", config.dump(2)); }
  // Returns the text as it stands in the page, with no entities decoded, so it compares equal to a
  // path only if that path needs no escaping. "(none)" marks a page without the element and makes
  // a failed comparison readable.
  std::string shown_workspace(const std::string& page) const {
    const std::string open = R"(<p class="workspace-path">)";
    const auto from = page.find(open);
    if (from == std::string::npos) return "(none)";
    return page.substr(from + open.size(), page.find("</p>", from) - from - open.size());
  }

  // The sessions each agent recorded, moved into `workspace()`.
  void write_three_agents() {
    fs::create_directories(workspace());
    const std::string dir = workspace();
    home_.write(".claude/projects/-proj/" + std::string(kClaudeId) + ".jsonl",
                replace_all(fixture(std::string("claude-code/") + kClaudeId + ".jsonl"), kRecordedDir, dir));
    home_.write(fs::path(".codex/sessions/2026/12/21") / kCodexRollout,
                replace_all(fixture(fs::path("codex") / kCodexRollout), kRecordedDir, dir));
    home_.write(".codex/session_index.jsonl", fixture("codex/session_index.jsonl"));
    // The schema comes first because the rows need its tables. SQLite creates the file but not its
    // folder; .codex is already there from the writes above, while the opencode folder has to be
    // made below.
    exec_sql(
        home_.path() / ".codex/state_5.sqlite",
        schema("codex/state_5.schema.sql") + replace_all(fixture("codex/threads-row.sql"), kRecordedDir, dir));
    const fs::path opencode = home_.path() / ".local/share/opencode/opencode.db";
    fs::create_directories(opencode.parent_path());
    exec_sql(opencode, schema("opencode/opencode.schema.sql") +
                           replace_all(fixture("opencode/session-rows.sql"), kRecordedDir, dir));
  }

  TempHome home_;
};

TEST_F(WebIndex, TheThreeAgentsSessionsOfTheWorkspaceWithTheirValues) {
  write_three_agents();
  // No settings exist yet, so the workspace shown comes from the server's current directory,
  // passed as the third argument.
  ServerProcess server(home_, {}, workspace());
  const HttpResponse r = server.request("GET", "/?lang=en");
  ASSERT_EQ(r.status, 200) << server.err();
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  const std::string& page = r.body;
  EXPECT_TRUE(page.starts_with(R"(<!DOCTYPE html><html lang="en">)"));
  EXPECT_NE(page.find("<title>trovane</title>"), std::string::npos);
  // One session from each of three agents. The 12 is the default page size, as neither the query
  // nor a settings file gives another.
  EXPECT_NE(page.find("<span>Sessions=3</span><span>Terminal Agents=3</span><span>Per Agent=12</span>"),
            std::string::npos);
  for (const char* section :
       {"<span>Claude Code</span><span>1/1</span>", "<span>Codex (OpenAI)</span><span>1/1</span>",
        "<span>OpenCode</span><span>1/1</span>"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  for (const char* id : {kClaudeId, kCodexId, kOpenCodeId}) {
    EXPECT_NE(page.find(std::string(R"(<span class="session-id">)") + id + "</span>"), std::string::npos) << id;
  }
  // Every session was read in full for its turn count.
  EXPECT_EQ(count_of(page, "<span>Turns=-</span>"), 0u) << page;
  // The exact count also fails if a session is listed twice, for instance the Codex one, which has
  // both a rollout file and a database here.
  EXPECT_EQ(count_of(page, R"(<div class="session-row">)"), 3u);
  EXPECT_NE(page.find("<h1>proj</h1>"), std::string::npos);
  EXPECT_EQ(json::parse(settings())["selected_workspace"], workspace());
}

TEST_F(WebIndex, FirstViewShowsTheCurrentDirectoryAndWritesTheSettings) {
  ServerProcess server(home_);
  // Starting the server must not write settings; the file asserted on below can then only come
  // from the view.
  ASSERT_FALSE(has_settings());
  const HttpResponse r = server.request("GET", "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with(R"(<!DOCTYPE html><html lang="zh-CN">)"));
  EXPECT_EQ(shown_workspace(r.body), home_.path().string());
  EXPECT_NE(r.body.find("当前工作空间没有会话"), std::string::npos);
  const json config = json::parse(settings());
  EXPECT_EQ(config["selected_workspace"], home_.path().string());
  ASSERT_EQ(config["workspaces"].size(), 1u);
  EXPECT_EQ(config["workspaces"][0]["path"], home_.path().string());
  // Compares the whole object, so an extra or missing key fails too. The order of keys does not
  // matter once both sides are parsed.
  EXPECT_EQ(config["web"],
            json::parse(R"({"sessions_per_provider":12,"language":"zh","show_opencode_subagents":true})"));
}

TEST_F(WebIndex, WorkspaceCandidatesInTurnPassingOverVanishedFolders) {
  const fs::path a = home_.path() / "a", b = home_.path() / "b", cwd = home_.path() / "cwd";
  for (const auto& d : {a, b, cwd}) fs::create_directories(d);
  // The newer entry is stored first, as the settings keep them.
  write_settings(
      {{"workspaces",
        {{{"path", b.string()}, {"last_viewed_at", 20}}, {{"path", a.string()}, {"last_viewed_at", 10}}}},
       {"selected_workspace", a.string()},
       {"web", {{"sessions_per_provider", 12}, {"language", "zh"}, {"show_opencode_subagents", true}}}});
  ServerProcess server(home_, {}, cwd);

  // Two encoded spaces. The stored selection `a` wins even though `b` is listed first and was
  // viewed later.
  EXPECT_EQ(shown_workspace(server.request("GET", "/?workspace=%20%20").body), a.string());  // blank: ignored
  // This view also stores `b` as the selection, which the removal of `b` below relies on.
  EXPECT_EQ(shown_workspace(server.request("GET", "/?workspace=" + url_encoded(b.string())).body), b.string());
  EXPECT_EQ(json::parse(settings())["selected_workspace"], b.string());

  fs::remove(b);  // the stored selection vanished: the next remembered folder that exists
  EXPECT_EQ(shown_workspace(server.request("GET", "/").body), a.string());
  fs::remove(a);  // none left: the current directory
  EXPECT_EQ(shown_workspace(server.request("GET", "/").body), cwd.string());
  EXPECT_EQ(json::parse(settings())["selected_workspace"], cwd.string());

  // A folder named in the URL is never passed over, and a failed view writes nothing.
  const std::string before = settings();
  const HttpResponse missing = server.request("GET", "/?workspace=" + url_encoded(a.string()));
  ASSERT_EQ(missing.status, 200);
  EXPECT_NE(missing.body.find("<title>trovane - 错误</title>"), std::string::npos);
  EXPECT_NE(
      missing.body.find("<h2>操作失败</h2><p>Workspace does not exist or is inaccessible: " + a.string() + "</p>"),
      std::string::npos)
      << missing.body;
  EXPECT_EQ(settings(), before);
}

TEST_F(WebIndex, AnUnreadableSettingsFileGivesAChineseErrorPageAndStaysAsItWas) {
  // Well-formed JSON, so the refusal comes from its content and not from its syntax.
  home_.write(".trovane/config.json", R"({"web":{"language":"EN"}})");
  ServerProcess server(home_);
  // The query asks for English, yet the page is expected in Chinese: with unreadable settings the
  // language parameter has no effect.
  const HttpResponse r = server.request("GET", "/?lang=en&per_page=3");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with(R"(<!DOCTYPE html><html lang="zh-CN">)"));
  EXPECT_NE(r.body.find("<title>trovane - 错误</title>"), std::string::npos);
  const std::string path = (home_.path() / ".trovane/config.json").string();
  EXPECT_NE(r.body.find("<h2>操作失败</h2><p>Failed to parse config file: " + path + "</p>"), std::string::npos);
  EXPECT_EQ(settings(), R"({"web":{"language":"EN"}})");
}

TEST_F(WebIndex, AFailingListingReplacesTheBodyByTheErrorBlock) {
  // A folder in the place of the index file cannot be read as one, even by root, whom permission
  // bits would not stop.
  fs::create_directories(home_.path() / ".codex/session_index.jsonl");
  ServerProcess server(home_);
  const HttpResponse r = server.request("GET", "/?lang=en");
  ASSERT_EQ(r.status, 200);
  // Unlike a settings failure, this one keeps the normal title and the frame of the page; only the
  // content of the main element is replaced.
  EXPECT_NE(r.body.find("<title>trovane</title>"), std::string::npos);
  const std::string path = (home_.path() / ".codex/session_index.jsonl").string();
  EXPECT_NE(
      r.body.find("<main><div class=\"empty-state\"><h2>操作失败</h2><p>Failed to open Codex session index: " +
                  path + "</p></div></main>"),
      std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find("filter-panel"), std::string::npos);
  // Asking only for the other agents lists them as usual.
  EXPECT_NE(server.request("GET", "/?provider=claude,opencode").body.find("filter-panel"), std::string::npos);
}

TEST_F(WebIndex, MarkupInFoldersTitlesAndTheQueryIsEscaped) {
  // The name itself contains the text "&amp;", so correct output has to escape it once more, to
  // "&amp;amp;". Output that left existing entities alone would show a different name.
  const fs::path dir = home_.path() / R"(we"ird <b>&amp; 'dir')";
  fs::create_directories(dir);
  // The custom raw string delimiter is needed because the title contains a parenthesis followed by
  // a quote, which would end a plain raw string.
  const std::string title = R"~(<img src=x onerror="alert(1)"> & 'quoted')~";
  home_.write(".claude/projects/-weird/11111111-1111-4111-8111-111111111111.jsonl",
              claude_session("11111111-1111-4111-8111-111111111111", dir.string(), title, 1));
  ServerProcess server(home_, {}, dir);
  // Decodes to onerror=" and occurs in the title, so the session stays listed while the search box
  // has to show the same text inside an attribute.
  const HttpResponse r = server.request("GET", "/?q=onerror%3D%22&lang=en");
  ASSERT_EQ(r.status, 200);
  const std::string& page = r.body;
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>&amp;"), std::string::npos);
  EXPECT_NE(
      page.find(
          R"(<span class="session-title">&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; 'quoted'</span>)"),
      std::string::npos);
  EXPECT_NE(page.find(R"(<h1>we&quot;ird &lt;b&gt;&amp;amp; 'dir'</h1>)"), std::string::npos);
  EXPECT_NE(page.find(R"(id="q" name="q" type="search" placeholder="Title or ID" value="onerror=&quot;")"),
            std::string::npos);
}

TEST_F(WebIndex, CountsAndLoadMoreAcrossViews) {
  fs::create_directories(workspace());
  for (int i = 0; i < 15; ++i) {
    // Ten zeros and a two-digit number fill the last group of the id: 7 gives 000000000007. The
    // number also serves as the minute, so every session has its own time.
    const std::string id =
        "22222222-2222-4222-8222-" + std::string(10, '0') + (i < 10 ? "0" : "") + std::to_string(i);
    home_.write(".claude/projects/-proj/" + id + ".jsonl",
                claude_session(id, workspace(), "Task " + std::to_string(i), i));
  }
  ServerProcess server(home_, {}, workspace());
  const HttpResponse first = server.request("GET", "/?per_page=12&lang=en");
  EXPECT_EQ(count_of(first.body, R"(<div class="session-row">)"), 12u);
  EXPECT_NE(first.body.find("<span>Sessions=15</span><span>Terminal Agents=1</span><span>Per Agent=12</span>"),
            std::string::npos);
  const std::string link_start = R"(<a class="button" data-preserve-scroll="true" href=")";
  const auto at = first.body.find(link_start);
  ASSERT_NE(at, std::string::npos);
  // Cuts the href at its closing quote and turns "&amp;" back into "&", as a browser does before
  // following a link.
  std::string next = first.body.substr(at + link_start.size());
  next = replace_all(next.substr(0, next.find('"')), "&amp;", "&");
  // `visible` grows by one page, 12 + 12 = 24, and the providers are spelled out although the
  // first request named none. As 24 covers all 15 sessions, the next view has no further link.
  EXPECT_EQ(next, "/?workspace=" + web::percent_encode(workspace()) +
                      "&per_page=12&visible=24&lang=en&provider=claude&provider=codex&provider=opencode");
  const HttpResponse second = server.request("GET", next);
  EXPECT_EQ(count_of(second.body, R"(<div class="session-row">)"), 15u);
  EXPECT_EQ(second.body.find("load-more"), std::string::npos);
  EXPECT_NE(second.body.find("<span>Claude Code</span><span>15/15</span>"), std::string::npos);
  // The search narrows the counts; "Title or ID" matching is case-blind.
  const HttpResponse search = server.request("GET", "/?q=%20TASK%201&lang=en");
  EXPECT_NE(search.body.find("<span>Sessions=6</span>"), std::string::npos);  // 1, 10..14
}

TEST_F(WebIndex, AnyQueryStringGivesAPage) {
  ServerProcess server(home_);
  // Broken percent escapes, empty names, bytes that are not UTF-8, encoded NULs, unknown or
  // repeated values, and numbers out of range; 18446744073709551616 is one more than a 64-bit
  // unsigned integer can hold.
  const char* queries[] = {
      "%",
      "%zz=%4",
      "&&&",
      "=",
      "per_page=-1",
      "per_page=0&visible=0",
      "visible=99999999999999999999999",
      "per_page=18446744073709551616",
      "lang=%FF%FE",
      "q=%C3%28&sort=%00",
      "provider=%2C%2C&provider%5B%5D=",
      "provider=nope&provider=codex,codex",
      "workspace=%00",
      "sort=size_desc&sort=&q=+++",
      "unknown=1&unknown=2",
  };
  // One server takes all queries in turn, so whatever an earlier one leaves in the settings must
  // not break a later one. The check of the closing tags catches a page cut off halfway.
  for (const char* query : queries) {
    const HttpResponse r = server.request("GET", std::string("/?") + query);
    EXPECT_EQ(r.status, 200) << query;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << query;
    EXPECT_TRUE(r.body.ends_with("</body></html>")) << query;
  }
  // The process could still die after sending its last reply, which the checks in the loop would
  // not notice.
  EXPECT_TRUE(server.running());
}

// Another site's image or link reaches the pages too: it is answered from its query as
// usual, but the settings file stays byte for byte what the user's own views made it.
TEST_F(WebIndex, RequestsFromOtherSitesRecordNoSettings) {
  write_three_agents();
  const std::string elsewhere = (home_.path() / "elsewhere").string();
  fs::create_directories(elsewhere);
  ServerProcess server(home_, {}, workspace());
  // A view of the user's own comes first, so that there is a settings file to compare with:
  // `workspace()`, 12 per agent and English.
  ASSERT_EQ(server.request("GET", "/?lang=en").status, 200);
  const std::string before = settings();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Either header alone marks a request as foreign, and the last case shows that a matching Origin
  // does not outweigh a cross-site fetch header. Browsers send the origin "null" for documents
  // without one of their own, such as sandboxed frames.
  const Headers foreign[] = {
      {{"sec-fetch-site", "cross-site"}},
      {{"sec-fetch-site", "same-site"}},
      {{"origin", "http://evil.example"}},
      {{"origin", "null"}},
      {{"origin", server.origin()}, {"sec-fetch-site", "cross-site"}},
  };
  // Differs from the stored settings in folder, page size and language, so recording any of the
  // three would change the file.
  const std::string query = "workspace=" + url_encoded(elsewhere) + "&per_page=1&lang=zh";
  for (const Headers& headers : foreign) {
    SCOPED_TRACE(headers.back().first + ": " + headers.back().second);
    const HttpResponse index = server.request("GET", "/?" + query, headers);
    ASSERT_EQ(index.status, 200);
    // The query still decides what is shown: the folder, the language, the page size.
    EXPECT_EQ(shown_workspace(index.body), elsewhere);
    EXPECT_TRUE(index.body.starts_with(R"(<!DOCTYPE html><html lang="zh-CN">)"));
    EXPECT_NE(index.body.find(R"(name="per_page" type="number" min="1" max="200" value="1")"), std::string::npos);
    // The session page is checked with the same query, as it could record settings too. Its links
    // carry the query on; `visible` was not given and equals the page size of 1.
    const HttpResponse page =
        server.request("GET", std::string("/sessions/claude/") + kClaudeId + "?" + query, headers);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("per_page=1&amp;visible=1&amp;lang=zh"), std::string::npos);
    EXPECT_EQ(settings(), before);
  }
  // Page views of our own still record, with no Origin or from the page itself.
  const HttpResponse own = server.request("GET", "/?" + query, {{"sec-fetch-site", "same-origin"}});
  ASSERT_EQ(own.status, 200);
  const json after = json::parse(settings());
  EXPECT_EQ(after["selected_workspace"], elsewhere);
  EXPECT_EQ(after["web"]["sessions_per_provider"], 1);
  EXPECT_EQ(after["web"]["language"], "zh");
}

}  // namespace
}  // namespace trovane::e2e
