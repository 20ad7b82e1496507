// Every dialog and exec route over the real server, with stores of all three agents
// under a temporary HOME: texts in both languages, strict query decoding, the origin
// guard on each exec route, and what switch, delete, rename and settings change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

// Stores of all three agents are laid out under one temporary HOME before each test body starts
// its server, so the server finds them from its first request. The tests change state only through
// HTTP requests and then look at it in three ways: the dialog that came back, the listing API, and
// a snapshot of HOME compared before and after.
class WebModals : public ::testing::Test {
 protected:
  // Must be declared before `project`, whose initializer calls home.path(). The tests keep their
  // ServerProcess as a local variable, so the server is killed before this directory object is
  // destroyed.
  TempHome home;
  std::string project = (home.path() / "proj").string();
  // The recorded fixtures bring their own ids, so tests build URLs and expected texts from these
  // two members, while the Claude Code sessions have the fixed ids c1 and c2.
  std::string codex_id;
  std::string opencode_id;

  // c1 belongs to a folder that exists and has a title. c2 has an empty title and belongs to
  // "removed", which is never created, so it stands for a session whose project has gone.
  void SetUp() override {
    fs::create_directories(project);
    codex_id = install_codex_fixture(home, project);
    opencode_id = install_opencode_fixture(home, project);
    write_claude_session(home, "c1", project, "First", {{"user", json_string("hello")}});
    write_claude_session(home, "c2", (home.path() / "removed").string(), "", {{"user", json_string("hi")}});
  }

  // The sessions the API lists for a provider: id to project directory (null as "").
  std::map<std::string, std::string> listed(const ServerProcess& server, const std::string& provider) {
    // all=true asks for sessions of every project, not just those of the folder the server runs
    // in, which is HOME here and not `project`.
    const HttpResponse answer = server.request("GET", "/api/v1/sessions?all=true&provider=" + provider);
    std::map<std::string, std::string> out;
    // With exceptions turned off, a body that is not JSON parses to a discarded value. That is no
    // object, so the map comes back empty and the caller's own expectation fails instead of an
    // exception ending the test.
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (!json.is_object() || !json.contains("data")) return out;
    for (const auto& group : json["data"]) {
      for (const auto& row : group["sessions"]) {
        // The type is checked first because get<std::string>() throws on a JSON null.
        out[row["session_id"].get<std::string>()] =
            row["project_dir"].is_string() ? row["project_dir"].get<std::string>() : "";
      }
    }
    return out;
  }
};

TEST_F(WebModals, EveryDialogInBothLanguages) {
  ServerProcess server(home);
  struct Case {
    std::string target;  // without lang
    std::string zh;
    std::string en;
  };
  // Each target ends in "?" or "&" so that "lang=..." can be appended directly. The exec routes
  // listed here fail before doing anything, one on equal providers and one on an unknown provider,
  // so the snapshot comparison below covers them too.
  const Case cases[] = {
      {"/modal/settings?", "<h3>设置</h3>", "<h3>Settings</h3>"},
      {"/modal/workspaces?", "<h3>历史工作空间</h3>", "<h3>Workspace History</h3>"},
      {"/modal/switch?from=codex&session_id=" + codex_id + "&", "<h3>切换会话</h3>", "<h3>Switch Session</h3>"},
      {"/modal/delete/claude/c1?", "<p>确认删除这个会话？</p>", "<p>Delete this session?</p>"},
      {"/modal/rename/claude/c1?", "<h3>重命名会话</h3>", "<h3>Rename Session</h3>"},
      {"/modal/switch/exec?from=claude&to=claude&", "<p>来源和目标不能相同</p>",
       "<p>Source and target cannot be the same</p>"},
      {"/modal/delete/exec/xyz/c1?", "<h3>错误</h3>", "<p>Unknown provider: xyz</p>"},
  };
  // Taken once the server is up, so that files written during its start do not count as changes.
  const auto before = snapshot(home.path());
  for (const Case& c : cases) {
    // Only "en" and "en-US" select English. The upper-case "EN" and the empty value both give
    // Chinese, so the match is case-sensitive and Chinese is the fallback.
    for (const char* lang : {"zh", "en", "en-US", "EN", ""}) {
      SCOPED_TRACE(c.target + lang);
      const HttpResponse answer = server.request("GET", c.target + "lang=" + lang);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
      // rfind with position 0 matches only at the very start, so the answer has to be the bare
      // dialog fragment with no page around it.
      EXPECT_EQ(answer.body.rfind("<dialog", 0), 0u) << answer.body;
      EXPECT_TRUE(answer.body.ends_with("</dialog>"));
      const bool english = std::string(lang) == "en" || std::string(lang) == "en-US";
      EXPECT_TRUE(has(answer.body, english ? c.en : c.zh)) << answer.body;
    }
  }
  EXPECT_EQ(snapshot(home.path()), before) << "opening dialogs stores nothing";
  const std::string form = server.request("GET", "/modal/switch?from=codex&session_id=" + codex_id).body;
  // The source is the provider given in the URL, and for a Codex source the form preselects Claude
  // as the target. With the same agent on both sides the switch would be refused.
  EXPECT_TRUE(has(form, "<option value=\"codex\" selected>Codex</option>"));
  EXPECT_TRUE(has(form, "<option value=\"claude\" selected>Claude</option>"));
  EXPECT_TRUE(has(form, "value=\"" + codex_id + "\""));
}

TEST_F(WebModals, QueriesAreDecodedStrictly) {
  ServerProcess server(home);
  struct Case {
    std::string target;
    std::string names;  // what the decoder's message must name
  };
  // A known key may appear only once, even when both values agree, as in lang=en&lang=en. A
  // required key that is absent is named in the message; when both are absent from the switch
  // route, `from` is reported and not `to`.
  const Case cases[] = {
      {"/modal/workspaces?lang=en&lang=zh", "`lang`"},
      {"/modal/settings?lang=en&lang=en", "`lang`"},
      {"/modal/settings/exec?lang=en&show_opencode_subagents=true&show_opencode_subagents=true",
       "`show_opencode_subagents`"},
      {"/modal/switch?from=claude&from=codex", "`from`"},
      {"/modal/switch/exec?from=claude&lang=en", "`to`"},
      {"/modal/switch/exec?lang=en", "`from`"},
      {"/modal/switch/exec?from=claude&to=codex&session_id=c1&session_id=c1", "`session_id`"},
      {"/modal/delete/claude/c1?lang=zh&lang=en", "`lang`"},
      {"/modal/delete/exec/claude/c1?lang=zh&lang=en", "`lang`"},
      {"/modal/rename/claude/c1?lang=zh&lang=zh", "`lang`"},
      {"/modal/rename/exec/claude/c1?lang=zh", "`title`"},
      {"/modal/rename/exec/claude/c1?title=a&title=b", "`title`"},
  };
  // The list holds exec routes with otherwise usable values, such as the rename with
  // title=a&title=b, so an unchanged HOME shows that the query is rejected before the action runs.
  const auto before = snapshot(home.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse answer = server.request("GET", c.target);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body.rfind("Failed to deserialize query string: ", 0), 0u) << answer.body;
    EXPECT_TRUE(has(answer.body, c.names)) << answer.body;
  }
  EXPECT_EQ(snapshot(home.path()), before);
  // Unknown keys, also repeated, are no error; "+" is a blank and "%XX" a byte.
  const HttpResponse rename =
      server.request("GET", "/modal/rename/exec/claude/c1?x=1&x=2&title=New+%3Ctitle%3E&lang=en");
  // The title travels as New+%3Ctitle%3E, is decoded to "New <title>" and is then escaped for HTML
  // as "New &lt;title&gt;". The repeated x plays no part.
  EXPECT_EQ(rename.status, 200);
  EXPECT_TRUE(has(rename.body, "<p>title=<code>New &lt;title&gt;</code></p>")) << rename.body;
}

TEST_F(WebModals, ExecRoutesRefuseOtherOriginsAndChangeNothing) {
  ServerProcess server(home);
  // Apart from the headers these requests would take effect: the sessions exist and the titles are
  // given. Only the guard can therefore keep the snapshot equal, and a new exec route should be
  // added here.
  const std::string exec_urls[] = {
      "/modal/settings/exec?lang=en",
      "/modal/switch/exec?from=claude&to=codex&session_id=c1&lang=en",
      "/modal/delete/exec/claude/c1?lang=en",
      "/modal/delete/exec/codex/" + codex_id,
      "/modal/delete/exec/opencode/" + opencode_id,
      "/modal/rename/exec/claude/c1?title=hijacked",
      "/modal/rename/exec/opencode/" + opencode_id + "?title=hijacked",
  };
  // Origins are compared as text, so localhost with the right port is still foreign to a server
  // addressed as 127.0.0.1. The last entry shows that a matching origin does not make up for a
  // cross-site fetch header.
  const std::vector<std::pair<std::string, std::string>> refused[] = {
      {{"origin", "http://127.0.0.1:1"}},
      {{"origin", "null"}},
      {{"origin", "http://localhost:" + std::to_string(server.port())}},
      {{"sec-fetch-site", "cross-site"}},
      {{"sec-fetch-site", "same-site"}},
      {{"origin", server.origin()}, {"sec-fetch-site", "cross-site"}},
  };
  const auto before = snapshot(home.path());
  for (const std::string& url : exec_urls) {
    for (const auto& headers : refused) {
      for (const char* method : {"GET", "HEAD"}) {
        // The trace prints the value of the first header, so each entry of `refused` needs at
        // least one.
        SCOPED_TRACE(std::string(method) + " " + url + " " + headers[0].second);
        const HttpResponse answer = server.request(method, url, headers);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
        // An answer to HEAD carries no body, so the text can be checked for GET only.
        if (std::string(method) == "GET") {
          EXPECT_EQ(answer.body, "Forbidden");
        }
      }
    }
  }
  EXPECT_EQ(snapshot(home.path()), before);

  // The page's own fetch passes.
  const HttpResponse own =
      server.request("GET", "/modal/rename/exec/claude/c1?title=mine", {{"sec-fetch-site", "same-origin"}});
  // The requests of the other tests send neither header and also pass: the guard acts on a header
  // that names another origin or site, not on a missing one.
  EXPECT_EQ(own.status, 200);
  EXPECT_TRUE(has(own.body, "<code>mine</code>"));
  // Read-only dialogs are never refused.
  EXPECT_EQ(server.request("GET", "/modal/delete/claude/c1", {{"origin", "http://evil.test"}}).status, 200);
}

// The target session must be recorded for the project of the source session, whatever folder the
// server runs in. The switches build on each other, so the order matters: the later check that
// HOME holds no Claude Code session relies on the earlier switch into Claude having been written
// for another folder.
TEST_F(WebModals, SwitchWritesForTheSessionsProject) {
  // The server stands in HOME, not in the project.
  ServerProcess server(home);
  const HttpResponse answer =
      server.request("GET", "/modal/switch/exec?from=claude&to=codex&session_id=c1&lang=en");
  ASSERT_EQ(answer.status, 200);
  ASSERT_TRUE(has(answer.body, "<dialog class=\"switch-result-modal\" data-after-close=\"afterDeleteRefresh\">"))
      << answer.body;
  EXPECT_TRUE(has(answer.body, "<code>Claude Code / c1</code>"));
  const auto codex = listed(server, "codex");
  std::string new_id;
  // The setup installs one Codex session, so an id other than codex_id can only be the one the
  // switch has just written.
  for (const auto& [id, dir] : codex) {
    if (id != codex_id) new_id = id;
  }
  ASSERT_FALSE(new_id.empty());
  EXPECT_EQ(codex.at(new_id), project);
  EXPECT_TRUE(has(answer.body, "<code>Codex (OpenAI) / " + new_id + "</code>"));
  EXPECT_TRUE(has(answer.body, "aria-label=\"Resume Command\"><code>codex resume " + new_id + "</code></pre>"));

  // A session whose folder is gone is written for the server's own folder.
  const HttpResponse gone = server.request("GET", "/modal/switch/exec?from=claude&to=opencode&session_id=c2");
  // The request has no lang and no language has been stored, so the answer is in Chinese.
  ASSERT_TRUE(has(gone.body, "<h3>切换完成</h3>")) << gone.body;
  bool found_home = false;
  // The setup passes HOME as the project of no session, so an OpenCode session listed for it comes
  // from switching c2.
  for (const auto& [id, dir] : listed(server, "opencode")) found_home |= dir == home.path().string();
  EXPECT_TRUE(found_home);

  // The recorded Codex and OpenCode sessions switch on into the other agents.
  const HttpResponse to_claude =
      server.request("GET", "/modal/switch/exec?from=opencode&to=claude&session_id=" + opencode_id);
  EXPECT_TRUE(has(to_claude.body, "<code>OpenCode / " + opencode_id + "</code>")) << to_claude.body;
  EXPECT_TRUE(has(to_claude.body, "claude --resume "));
  const HttpResponse to_opencode =
      server.request("GET", "/modal/switch/exec?from=codex&to=opencode&session_id=" + codex_id + "&lang=en");
  EXPECT_TRUE(has(to_opencode.body, "<code>Codex (OpenAI) / " + codex_id + "</code>")) << to_opencode.body;
  EXPECT_TRUE(has(to_opencode.body, "opencode --session "));

  // Without an id the server's folder decides, and it holds no Claude Code session.
  const HttpResponse none =
      server.request("GET", "/modal/switch/exec?from=claude&to=codex&session_id=+++&lang=en");
  // The id "+++" decodes to three blanks and counts as no id. The lookup then falls back to the
  // folder of the server and names it in the message.
  EXPECT_TRUE(has(none.body, "<p>No Claude Code session found in current workspace: " + home.path().string()))
      << none.body;
  // Taken after the successful switches above, so that it covers only the two refusals that
  // follow.
  const auto before = snapshot(home.path());
  EXPECT_TRUE(has(server.request("GET", "/modal/switch/exec?from=codex&to=codex&session_id=" + codex_id).body,
                  "<p>来源和目标不能相同</p>"));
  // Provider names are case-sensitive. "Claude" is reported as unknown, and not as equal to the
  // target "claude".
  EXPECT_TRUE(has(server.request("GET", "/modal/switch/exec?from=Claude&to=claude&session_id=c1").body,
                  "<p>Unknown source provider: Claude</p>"));
  EXPECT_EQ(snapshot(home.path()), before);
}

TEST_F(WebModals, DeleteAndRenameAcrossTheAgents) {
  ServerProcess server(home);
  struct Case {
    std::string provider, id;
  };
  // The same steps run against each agent's own store, renaming first because the session is gone
  // after the delete.
  const Case cases[] = {{"claude", "c1"}, {"codex", codex_id}, {"opencode", opencode_id}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    // "%FF" is appended after url_encoded so that it arrives as one lone byte, which is not valid
    // UTF-8. The quotes, angle brackets and ampersand before it test the HTML escaping, and \x01
    // tests a control character.
    const HttpResponse renamed =
        server.request("GET", "/modal/rename/exec/" + c.provider + "/" + c.id +
                                  "?lang=en&title=" + url_encoded("R <&> \"" + c.provider + "\" \x01 ") + "%FF");
    EXPECT_EQ(renamed.status, 200);
    // The control character stays in the title, while the invalid byte turns into U+FFFD, the
    // three bytes EF BF BD.
    const std::string shown = "R &lt;&amp;&gt; &quot;" + c.provider + "&quot; \x01 \xEF\xBF\xBD";
    EXPECT_TRUE(has(renamed.body, "<p>title=<code>" + shown + "</code></p>")) << renamed.body;
    EXPECT_TRUE(has(renamed.body, "onclick=\"closeModal(); refreshMain();\">Done</button>"));
    // Reading the title back through the session page shows that it was stored, since the dialog
    // alone could merely repeat the query.
    const std::string page = server.request("GET", "/sessions/" + c.provider + "/" + c.id).body;
    EXPECT_TRUE(has(page, "<h1>" + shown + "</h1>")) << page.substr(0, 3000);

    const HttpResponse deleted = server.request("GET", "/modal/delete/exec/" + c.provider + "/" + c.id);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_TRUE(has(deleted.body, "<p>会话已删除。</p>")) << deleted.body;
    EXPECT_TRUE(has(deleted.body, "onclick=\"closeModal(); afterDeleteRefresh();\">刷新列表</button>"));
    // The deletion is checked twice, in the listing and by opening the session directly, because a
    // session could vanish from one and still be found by the other.
    EXPECT_EQ(listed(server, c.provider).count(c.id), 0u);
    EXPECT_TRUE(
        has(server.request("GET", "/sessions/" + c.provider + "/" + c.id).body, "Session not found: " + c.id));
  }
  // Opening a session page can itself write to HOME, as it records the workspace, so the snapshot
  // is taken after those page requests.
  const auto before = snapshot(home.path());
  EXPECT_TRUE(has(server.request("GET", "/modal/rename/exec/nobody/x?title=t&lang=en").body,
                  "<p>Unknown provider: nobody</p>"));
  EXPECT_TRUE(has(server.request("GET", "/modal/rename/exec/claude/missing?title=t").body, "<h3>错误</h3>"));
  EXPECT_EQ(snapshot(home.path()), before);
}

TEST_F(WebModals, SettingsAndWorkspaceHistory) {
  ServerProcess server(home);
  const HttpResponse saved = server.request("GET", "/modal/settings/exec?lang=en&show_opencode_subagents=false");
  EXPECT_TRUE(has(saved.body, "onclick=\"closeModal(); goUrl('/?lang=en')\">Refresh Page</button>")) << saved.body;
  const std::string file = home.read(".trovane/config.json");
  // The presence of the checkbox field counts, not its value: show_opencode_subagents=false is
  // stored as true, and the request below, which omits the field, stores false. This is how a
  // browser submits a checkbox.
  EXPECT_TRUE(has(file, "\"language\": \"en\"")) << file;
  EXPECT_TRUE(has(file, "\"show_opencode_subagents\": true"));
  // An unsupported language is not stored. The answer falls back to Chinese and links to lang=zh,
  // while the config keeps "en" and the other setting is still updated.
  const HttpResponse kept = server.request("GET", "/modal/settings/exec?lang=fr");
  EXPECT_TRUE(has(kept.body, "<h3>设置已保存</h3>"));
  EXPECT_TRUE(has(kept.body, "goUrl('/?lang=zh')"));
  EXPECT_TRUE(has(home.read(".trovane/config.json"), "\"language\": \"en\""));
  EXPECT_TRUE(has(home.read(".trovane/config.json"), "\"show_opencode_subagents\": false"));
  const std::string form = server.request("GET", "/modal/settings?lang=zh").body;
  // The form marks the stored language, here English, although lang=zh decides the language the
  // dialog is written in.
  EXPECT_TRUE(has(form, "<option value=\"en\" selected>English</option>"));
  EXPECT_FALSE(has(form, " checked"));

  EXPECT_TRUE(has(server.request("GET", "/modal/workspaces?lang=en").body,
                  "<p>No workspaces have been recorded yet.</p>"));
  // The answer is ignored; the request is made for its side effect of recording the project of c1
  // in the workspace history.
  server.request("GET", "/sessions/claude/c1");
  const std::string history = server.request("GET", "/modal/workspaces?lang=en").body;
  EXPECT_TRUE(has(history, "onclick=\"goWorkspace('" + project +
                               "')\"><span "
                               "class=\"workspace-history-name\">proj</span><code>" +
                               project + "</code>"))
      << history;

  // The file is replaced while the server runs, and the next requests must report it, so the
  // config has to be read anew and not kept from the start.
  home.write(".trovane/config.json", "not json");
  for (const char* target : {"/modal/settings", "/modal/workspaces", "/modal/settings/exec?lang=en"}) {
    const HttpResponse answer = server.request("GET", target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(has(answer.body, "<p>Failed to parse config file: " +
                                     (home.path() / ".trovane" / "config.json").string() + "</p>"))
        << answer.body;
  }
  // Even the saving route leaves a file it cannot parse untouched instead of overwriting it with
  // defaults.
  EXPECT_EQ(home.read(".trovane/config.json"), "not json");
}

TEST_F(WebModals, BadInputIsAnsweredAndChangesNothing) {
  ServerProcess server(home);
  const auto before = snapshot(home.path());
  struct Case {
    std::string target;
    int status;
    std::string contains;
  };
  // Invalid UTF-8 is treated differently by place: in the path it gives 400, in the query it is
  // replaced by U+FFFD and the lookup goes on. Control characters in an id are replaced in the
  // message, and ids such as ".." or "a/b" are refused outright. Where `contains` is empty, the
  // status is what matters.
  const Case cases[] = {
      {"/modal/delete/exec/claude/" + url_encoded("<script>\"x\"&"), 200,
       "session not found: &lt;script&gt;&quot;x&quot;&amp;</p>"},
      {"/modal/rename/exec/claude/%01%7F?title=t", 200, "session not found: \xEF\xBF\xBD\xEF\xBF\xBD</p>"},
      {"/modal/delete/exec/claude/%FF%FE", 400, "Invalid URL: Invalid UTF-8 in `session_id`"},
      {"/modal/delete/exec/claude/..", 400, ""},
      {"/modal/rename/exec/claude/" + url_encoded("a/b") + "?title=t", 400, ""},
      {"/modal/switch/exec?from=%3Cb%3E&to=codex&session_id=c1", 200, "<p>Unknown source provider: &lt;b&gt;</p>"},
      {"/modal/switch?from=claude&session_id=" + url_encoded("\"><script>"), 200,
       "value=\"&quot;&gt;&lt;script&gt;\""},
      {"/modal/switch/exec?from=claude&to=codex&session_id=%FF", 200, "<p>Session not found: \xEF\xBF\xBD</p>"},
      {"/modal/rename/exec/claude/c1?title=" + std::string(100 * 1024, 'x'), 431, ""},
      {"/sessions/claude/..", 400, "操作失败"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because one target carries a title of 102400 bytes.
    SCOPED_TRACE(c.target.substr(0, 120));
    const HttpResponse answer = server.request("GET", c.target);
    EXPECT_EQ(answer.status, c.status) << answer.body.substr(0, 400);
    EXPECT_TRUE(has(answer.body, c.contains)) << answer.body.substr(0, 400);
  }
  // Must come before the rename below, which succeeds and changes the store.
  EXPECT_EQ(snapshot(home.path()), before);
  // A long title within the request limits is stored and shown whole.
  const std::string long_title(30000, 'y');
  // 30000 bytes pass where 102400 were answered with 431, so the request limit lies between the
  // two.
  const HttpResponse renamed = server.request("GET", "/modal/rename/exec/claude/c1?title=" + long_title);
  EXPECT_EQ(renamed.status, 200);
  EXPECT_TRUE(has(renamed.body, "<code>" + long_title + "</code>"));
}

}  // namespace
}  // namespace trovane::e2e
