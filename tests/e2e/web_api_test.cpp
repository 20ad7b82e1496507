// The JSON API over the real server and a Claude Code store: every route's success and
// failure envelopes, queries, bodies, the guard, and ids that would name paths.
#include <gtest/gtest.h>

#include <filesystem>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kId = "6c609864-5c1f-474a-9431-42f094aba6d9";
// The folder recorded inside the transcript. It is left as it is here, so the session does not
// belong to HOME, the server's own directory, and a listing needs all=true or this folder to show
// it.
constexpr const char* kDir = "/home/user/agents/proj";
const Headers kJson = {{"content-type", "application/json"}};

// Relative to HOME: callers hand it to home_.write and home_.read, or join it to home_.path() for
// a full path.
std::string claude_file() {
  return std::string(".claude/projects/-home-user-agents-proj/") + kId + ".jsonl";
}

class WebApi : public ::testing::Test {
 protected:
  // The transcript is in place before the server starts. Constructors of derived fixtures run
  // after this one, so their databases appear while the server is already running.
  WebApi() {
    home_.write(claude_file(), fixture(fs::path("claude-code") / (std::string(kId) + ".jsonl")));
    server_ = std::make_unique<ServerProcess>(home_);
  }
  HttpResponse get(const std::string& target) const { return server_->request("GET", target); }
  // The headers default to the JSON content type. A test that passes its own list replaces the
  // default entirely, so an empty list sends no content type at all.
  HttpResponse send(const std::string& method, const std::string& target, const std::string& body,
                    Headers headers = kJson) const {
    return server_->request(method, target, std::move(headers), body);
  }
  // The one row of the fixture as the API writes it.
  std::string claude_group(const std::string& title = "Please say hello interactively") const {
    // The activity time is not known beforehand, so it is read from a live answer and put into the
    // expected text. This needs the session to be listed: after a delete there is no first group
    // to read.
    json listed = json::parse(get("/api/v1/sessions?all=true").body);
    std::int64_t time = listed["data"][0]["sessions"][0]["last_active_at"];
    // The rest is literal text, so comparing with it pins key order and spacing as well as values.
    // The title is inserted without JSON escaping and must not contain quotes or backslashes.
    return std::string(
               "{\"provider_id\":\"claude\",\"provider_name\":\"Claude Code\",\"sessions\":[{\"session_id\":\"") +
           kId + "\",\"title\":\"" + title + "\",\"project_dir\":\"" + kDir +
           "\",\"last_active_at\":" + std::to_string(time) + ",\"source_path\":\"" +
           (home_.path() / claude_file()).string() + "\",\"provider_id\":\"claude\"}]}";
  }

  // Declared before server_, so it is destroyed after it: the server process object goes first,
  // while its HOME still exists.
  TempHome home_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(WebApi, ListQueries) {
  std::string group = claude_group();
  const std::string none = "{\"ok\":true,\"data\":[]}";
  const std::string one = "{\"ok\":true,\"data\":[" + group + "]}";
  // The cases fix how the parameters combine. workspace wins over dir, and %2F is decoded. An
  // empty provider selects none instead of meaning all. Names in the list are trimmed, unknown
  // ones are skipped, and a repeated one repeats its group. A repeated lang is tolerated, unlike a
  // repeated dir below.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/sessions?all=true", one},
      {"/api/v1/sessions", none},  // the server's directory is HOME: nothing recorded there
      {"/api/v1/sessions?all=false&workspace=" + std::string(kDir), one},
      {"/api/v1/sessions?dir=" + std::string(kDir), one},
      {"/api/v1/sessions?workspace=%2Fhome%2Fuser&dir=" + std::string(kDir), none},
      {"/api/v1/sessions?all=true&provider=", none},
      {"/api/v1/sessions?all=true&provider=nope,%20claude", one},
      {"/api/v1/sessions?all=true&provider=claude,claude", "{\"ok\":true,\"data\":[" + group + "," + group + "]}"},
      {"/api/v1/sessions?all=true&lang=x&lang=y", one},
  };
  for (const auto& [target, body] : cases) {
    HttpResponse r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, body) << target;
  }
  // Query errors are answered in plain text, not in the {"ok":false} envelope. A bare "all"
  // without a value is refused just like "yes", since neither is the word true or false.
  const std::pair<std::string, std::string> rejected[] = {
      {"/api/v1/sessions?all=yes", "all: provided string was not `true` or `false`"},
      {"/api/v1/sessions?all", "all: provided string was not `true` or `false`"},
      {"/api/v1/sessions?dir=a&dir=b", "duplicate field `dir`"},
      {"/api/v1/find?dir=a&dir=b", "duplicate field `dir`"},
  };
  for (const auto& [target, description] : rejected) {
    HttpResponse r = get(target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, "Failed to deserialize query string: " + description);
  }
}

TEST_F(WebApi, FindFilters) {
  std::string one = "{\"ok\":true,\"data\":[" + claude_group() + "]}";
  // A request without a filter is an error, whereas "dir=" in the first case below counts as a
  // filter although it is empty, and matches the session.
  HttpResponse none = get("/api/v1/find");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "{\"ok\":false,\"error\":\"At least one filter required: dir, session, or provider\"}");
  // Both "+" and "%20" stand for a space, and the start of an id is enough for a match. Case
  // matters, as "Say+Hello" shows. "%25" decodes to a percent sign, which must be searched for as
  // a character and not work as a wildcard that matches everything.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/find?dir=", one},
      {"/api/v1/find?dir=agents", one},
      {"/api/v1/find?session=say+hello", one},
      {"/api/v1/find?session=say%20hello&provider=claude", one},
      {"/api/v1/find?session=6c609864", one},
      {"/api/v1/find?session=Say+Hello", "{\"ok\":true,\"data\":[]}"},
      {"/api/v1/find?provider=codex", "{\"ok\":true,\"data\":[]}"},
      {"/api/v1/find?lang=en&session=%25", "{\"ok\":true,\"data\":[]}"},
  };
  for (const auto& [target, body] : cases) {
    HttpResponse r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, body) << target;
  }
}

TEST_F(WebApi, OneSessionAndItsFailures) {
  HttpResponse r = get(std::string("/api/v1/sessions/claude/") + kId);
  EXPECT_EQ(r.status, 200);
  // Fatal, because the parsing below relies on the success envelope; the message is cut to 200
  // characters to keep a long transcript out of the log.
  ASSERT_TRUE(r.body.starts_with("{\"ok\":true,\"data\":{\"meta\":{")) << r.body.substr(0, 200);
  json session = json::parse(r.body)["data"];
  EXPECT_EQ(session["session"]["id"], kId);
  EXPECT_EQ(session["session"]["title"], "Please say hello interactively");
  EXPECT_FALSE(session["messages"].empty());

  struct Case {
    const char* method;
    std::string target;
    int status;
    std::string error;
  };
  // The same unknown provider gives 404 when reading but 500 when deleting or renaming. Provider
  // ids are matched in their exact case, so "Claude" is unknown.
  const Case cases[] = {
      {"GET", "/api/v1/sessions/claude/nope", 404, "Session not found: nope"},
      {"GET", "/api/v1/sessions/foo/x", 404, "Unknown provider: foo"},
      {"DELETE", "/api/v1/sessions/foo/x", 500, "Unknown provider: foo"},
      {"PATCH", "/api/v1/sessions/foo/x", 500, "Unknown provider: foo"},
      {"GET", "/api/v1/sessions/Claude/x", 404, "Unknown provider: Claude"},
  };
  for (const Case& c : cases) {
    // One body serves the three methods, so that PATCH gets past its body check and fails on the
    // provider.
    HttpResponse e = send(c.method, c.target, "{\"title\":\"t\"}");
    EXPECT_EQ(e.status, c.status) << c.method << c.target;
    EXPECT_EQ(e.body, "{\"ok\":false,\"error\":\"" + c.error + "\"}") << c.method << c.target;
  }
  // "%FF" is not valid UTF-8. The request is also wrong in content type and body, so the answer
  // shows that the path is judged before either of them.
  HttpResponse bad = send("PATCH", "/api/v1/sessions/claude/%FF", "not json", {{"content-type", "text/plain"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Invalid URL: Invalid UTF-8 in `session_id`");
  EXPECT_EQ(get("/api/v1/sessions/claude/%FF").body, "Invalid URL: Invalid UTF-8 in `session_id`");
}

TEST_F(WebApi, RenameThenDelete) {
  std::string item = std::string("/api/v1/sessions/claude/") + kId;
  // The unknown field "x" with its nested value has to be skipped, and the angle brackets must
  // come back unescaped in the listing below.
  HttpResponse renamed = send("PATCH", item, "{\"x\":[1,{\"y\":null}],\"title\":\"New <name>\"}");
  EXPECT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body, "{\"ok\":true,\"data\":\"renamed\"}");
  // claude_group is called anew after the rename, so the expected text carries the time the
  // listing reports now.
  EXPECT_EQ(get("/api/v1/sessions?all=true").body, "{\"ok\":true,\"data\":[" + claude_group("New <name>") + "]}");
  HttpResponse deleted = send("DELETE", item, "");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "{\"ok\":true,\"data\":\"deleted\"}");
  // Deleting removes the transcript file itself, not just an entry in a listing.
  EXPECT_FALSE(fs::exists(home_.path() / claude_file()));
  EXPECT_EQ(get("/api/v1/sessions?all=true").body, "{\"ok\":true,\"data\":[]}");
  // Deleting twice is not a silent success: the second call finds no session and fails.
  EXPECT_EQ(send("DELETE", item, "").status, 500);
}

TEST_F(WebApi, BodyRejectionsOverHttp) {
  std::string item = std::string("/api/v1/sessions/claude/") + kId;
  struct Case {
    Headers headers;
    std::string body;
    int status;
    std::string text;
  };
  const std::string data = "Failed to deserialize the JSON body into the target type: ";
  // The status tells the kinds of failure apart: 415 for a missing or wrong content type, 422 for
  // valid JSON of the wrong shape, 400 for broken JSON. Columns count from 1 and point at the
  // character where reading stopped: {"title": takes nine characters, so the 5 stands in column
  // 10; {"title":"a"} takes thirteen, so the trailing x stands in column 14.
  const Case cases[] = {
      {{}, "{\"title\":\"a\"}", 415, "Expected request with `Content-Type: application/json`"},
      {{{"content-type", "text/plain"}},
       "{\"title\":\"a\"}",
       415,
       "Expected request with `Content-Type: application/json`"},
      {kJson, "{}", 422, data + "missing field `title` at line 1 column 2"},
      {kJson, "{\"title\":5}", 422,
       data + "title: invalid type: integer `5`, expected a string at line 1 column 10"},
      {kJson, "5", 422, data + "invalid type: integer `5`, expected struct RenameBody at line 1 column 1"},
      {kJson, "{\"title\":\"a\",\"title\":\"b\"}", 422, data + "duplicate field `title` at line 1 column 20"},
      {kJson, "{\"title\":\"a\"}x", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 14"},
      {kJson, "{\"title\":", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 9"},
  };
  for (const Case& c : cases) {
    // The headers are passed explicitly so that the case with an empty list really goes out
    // without the default content type.
    HttpResponse r = send("PATCH", item, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
  // Nothing was renamed by any of them; the accepted content types rename.
  EXPECT_NE(home_.read(claude_file()).find("Please say hello interactively"), std::string::npos);
  // Parameters after the type, a "+json" suffix and capital letters are accepted. The body is an
  // array: fields may also be given by position, so ["t"] sets the title to t.
  for (const char* type :
       {"application/json; charset=utf-8", "application/vnd.trovane+json", "Application/JSON"}) {
    HttpResponse r = send("PATCH", item, "[\"t\"]", {{"content-type", type}});
    EXPECT_EQ(r.body, "{\"ok\":true,\"data\":\"renamed\"}") << type;
  }
}

TEST_F(WebApi, ExportWritesBesideTheServerAndStaysThere) {
  // With neither prefix nor format given, both files are written, named after the session id, in
  // the server's directory, which is HOME.
  HttpResponse both =
      send("POST", "/api/v1/export", std::string("{\"provider\":\"claude\",\"session_id\":\"") + kId + "\"}");
  EXPECT_EQ(both.status, 200);
  EXPECT_EQ(both.body,
            std::string("{\"ok\":true,\"data\":{\"files\":[\"") + kId + ".vintu\",\"" + kId + ".json\"]}}");
  EXPECT_TRUE(fs::exists(home_.path() / (std::string(kId) + ".vintu")));
  EXPECT_TRUE(fs::exists(home_.path() / (std::string(kId) + ".json")));
  // The array form gives provider, session id, prefix and format in that order. "out/../x" would
  // end up inside the directory, yet it is refused: a ".." anywhere in the prefix is enough.
  HttpResponse array =
      send("POST", "/api/v1/export", std::string("[\"claude\",\"") + kId + "\",\"out/../x\",\"json\"]");
  EXPECT_EQ(array.status, 400);
  HttpResponse named =
      send("POST", "/api/v1/export", std::string("[\"claude\",\"") + kId + "\",\"named\",\"json\"]");
  EXPECT_EQ(named.body, "{\"ok\":true,\"data\":{\"files\":[\"named.json\"]}}");
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The second case has both an unknown session and a bad format and reports the session, so the
  // lookup comes before the format check. A bad format or session gives 500, a bad prefix 400.
  const Case cases[] = {
      {std::string("{\"provider\":\"claude\",\"session_id\":\"") + kId + "\",\"format\":\"xml\"}", 500,
       "Unsupported format: xml. Use 'json', 'vintu', or 'both'"},
      {"{\"provider\":\"claude\",\"session_id\":\"nope\",\"format\":\"xml\"}", 500, "Session not found: nope"},
      {std::string("{\"provider\":\"claude\",\"session_id\":\"") + kId + "\",\"output_prefix\":\"" +
           (home_.path() / "abs").string() + "\"}",
       400, "Output prefix must be a relative path without '..': " + (home_.path() / "abs").string()},
      {std::string("{\"provider\":\"claude\",\"session_id\":\"") + kId + "\",\"output_prefix\":\"../up\"}", 400,
       "Output prefix must be a relative path without '..': ../up"},
  };
  for (const Case& c : cases) {
    HttpResponse r = send("POST", "/api/v1/export", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"" + c.error + "\"}") << c.body;
  }
  // These cases name no format, so an accepted prefix would have produced a .json file here, or,
  // for "../up", in the folder above HOME.
  EXPECT_FALSE(fs::exists(home_.path() / "abs.json"));
  EXPECT_FALSE(fs::exists(home_.path().parent_path() / "up.json"));
  // The object form may leave fields out, but the array form needs its four elements. The column
  // is that of the closing bracket, the 14th character.
  HttpResponse short_array = send("POST", "/api/v1/export", "[\"claude\",\"x\"]");
  EXPECT_EQ(short_array.status, 422);
  EXPECT_EQ(
      short_array.body,
      "Failed to deserialize the JSON body into the target type: invalid length 2, expected struct ExportBody "
      "with 4 elements at line 1 column 14");
}

TEST_F(WebApi, ImportAndSwitchIntoClaudeCode) {
  // Leaves copy.json in the server's directory, where the import below finds it by its relative
  // name.
  ASSERT_EQ(send("POST", "/api/v1/export", std::string("[\"claude\",\"") + kId + "\",\"copy\",\"json\"]").status,
            200);
  // The target folder has to exist beforehand; the request with "/no/such" further down shows the
  // refusal.
  fs::create_directories(home_.path() / "proj");
  std::string to_dir = (home_.path() / "proj").string();
  HttpResponse imported =
      send("POST", "/api/v1/import",
           "{\"provider\":\"claude\",\"file_or_id\":\"copy.json\",\"to_dir\":\"" + to_dir + "\"}");
  ASSERT_EQ(imported.status, 200) << imported.body;
  // The new id cannot be known in advance, so it is taken from the parsed answer first; the whole
  // body is then compared with text built around it.
  json result = json::parse(imported.body)["data"];
  EXPECT_EQ(result["provider_name"], "Claude Code");
  std::string new_id = result["new_session_id"];
  EXPECT_EQ(result["resume_command"], "claude --resume " + new_id);
  EXPECT_EQ(imported.body, "{\"ok\":true,\"data\":{\"provider_name\":\"Claude Code\",\"new_session_id\":\"" +
                               new_id + "\",\"resume_command\":\"claude --resume " + new_id + "\"}}");
  // The original session belongs to kDir, so filtering by the new folder finds just the import.
  // The path is encoded because it becomes part of a query string.
  EXPECT_EQ(
      json::parse(get("/api/v1/find?dir=" + url_encoded(to_dir)).body)["data"][0]["sessions"][0]["session_id"],
      new_id);

  HttpResponse missing = send("POST", "/api/v1/import",
                              "{\"provider\":\"claude\",\"file_or_id\":\"copy.json\",\"to_dir\":\"/no/such\"}");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "{\"ok\":false,\"error\":\"Target directory does not exist: /no/such\"}");

  // Source and target may be the same provider; the result is a further session in the target
  // folder, with the original as its source.
  HttpResponse switched = send("POST", "/api/v1/switch",
                               std::string("{\"from\":\"claude\",\"to\":\"claude\",\"session_id\":\"") + kId +
                                   "\",\"to_dir\":\"" + to_dir + "\"}");
  ASSERT_EQ(switched.status, 200) << switched.body;
  json sw = json::parse(switched.body)["data"];
  EXPECT_EQ(switched.body,
            std::string("{\"ok\":true,\"data\":{\"from_name\":\"Claude Code\",\"to_name\":\"Claude Code\","
                        "\"source_session_id\":\"") +
                kId + "\",\"target_session_id\":\"" + sw["target_session_id"].get<std::string>() +
                "\",\"resume_command\":\"claude --resume " + sw["target_session_id"].get<std::string>() + "\"}}");
  // Without a session id, the latest session of the server's directory is wanted. The sessions
  // made above belong to HOME/proj, a subfolder, and do not count for HOME, so the last case
  // fails. The doubled backslash is right: the line break arrives as the JSON escape \n.
  const std::pair<std::string, std::string> failures[] = {
      {"{\"from\":\"nope\",\"to\":\"claude\",\"session_id\":\"x\"}", "Unknown source provider: nope"},
      {std::string("{\"from\":\"claude\",\"to\":\"nope\",\"session_id\":\"") + kId + "\"}",
       "Unknown target provider: nope"},
      {"{\"from\":\"claude\",\"to\":\"claude\"}",
       "No Claude Code session found in current workspace: " + home_.path().string() +
           "\\nUse --session-id to specify one, or run from the project directory."},
  };
  for (const auto& [body, error] : failures) {
    HttpResponse r = send("POST", "/api/v1/switch", body);
    EXPECT_EQ(r.status, 500) << body;
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"" + error + "\"}") << body;
  }
  // The missing field is noticed at the closing brace, the tenth character of the body.
  HttpResponse only_to = send("POST", "/api/v1/switch", "{\"to\":\"x\"}");
  EXPECT_EQ(only_to.status, 422);
  EXPECT_EQ(only_to.body,
            "Failed to deserialize the JSON body into the target type: missing field `from` at line 1 column 10");
}

TEST_F(WebApi, GuardRefusesForeignPagesBeforeAnythingRuns) {
  // A body that would succeed, so that a 403 can only come from the guard and a request let
  // through by mistake would leave a second session to be counted.
  std::string body = std::string("{\"from\":\"claude\",\"to\":\"claude\",\"session_id\":\"") + kId +
                     "\",\"to_dir\":\"" + home_.path().string() + "\"}";
  // Another port on the same host is already a foreign origin, and so is "null". In the last entry
  // the origin matches, but it does not outweigh a cross-site fetch header: one bad sign is
  // enough.
  const Headers refused[] = {
      {{"origin", "http://127.0.0.1:1"}},
      {{"origin", "null"}},
      {{"sec-fetch-site", "cross-site"}},
      {{"sec-fetch-site", "same-site"}},
      {{"origin", server_->origin()}, {"sec-fetch-site", "cross-site"}},
  };
  // Taken by value, because the loop adds a content type to each list while the array itself is
  // const.
  for (Headers headers : refused) {
    headers.emplace_back("content-type", "text/plain");  // refused before the body is judged
    HttpResponse r = server_->request("POST", "/api/v1/switch", headers, "not json");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Forbidden");
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    // Replaces the entry just added, so that the content type and body are now right and only the
    // guard's headers remain as a reason to refuse.
    headers.back() = {"content-type", "application/json"};
    EXPECT_EQ(server_->request("POST", "/api/v1/switch", headers, body).status, 403);
    EXPECT_EQ(server_->request("DELETE", std::string("/api/v1/sessions/claude/") + kId, headers).status, 403);
  }
  // One session left means that no refused switch added one and no refused delete removed it.
  EXPECT_EQ(json::parse(get("/api/v1/sessions?all=true").body)["data"][0]["sessions"].size(), 1u);
  // Read-only routes answer whatever the origin.
  EXPECT_EQ(server_->request("GET", "/api/v1/sessions?all=true", {{"origin", "http://evil.example"}}).status, 200);
  // Requests from the server's own page, ones the browser reports as started by the user, and ones
  // without either header, such as those of a command-line client.
  const Headers passed[] = {
      {{"origin", server_->origin()}, {"sec-fetch-site", "same-origin"}}, {{"sec-fetch-site", "none"}}, {}};
  for (Headers headers : passed) {
    headers.emplace_back("content-type", "application/json");
    // "{}" lacks the required fields, so 422 proves that the request got past the guard to the
    // body check while still changing nothing.
    HttpResponse r = server_->request("POST", "/api/v1/switch", headers, "{}");
    EXPECT_EQ(r.status, 422);
  }
}

TEST_F(WebApi, IdsThatNamePathsAreRefusedAndTouchNothing) {
  // A folder beside the stores that a traversal would reach.
  home_.write(".local/share/sentinel/keep", "x");
  // Store files sit below .claude/projects, so the decoded id "../sentinel" would lead from there
  // to this folder.
  home_.write(".claude/sentinel/keep", "x");
  // An encoded slash does not split the path, so the route still sees one segment and the check
  // must work on the decoded id. Decoded, the list covers dots alone, "/" and "\" as separators, a
  // drive-like "c:" and an embedded NUL character.
  const char* ids[] = {"..",    ".",  "..%2F..%2Fsentinel", "..%2Fsentinel", "%2E%2E", "a%5C..%5Cb", "c%3A",
                       "x%00y", "%2F"};
  for (const char* id : ids) {
    // No OpenCode or Codex store exists in this HOME, yet the answer is 400 and not a failed
    // lookup: the id is checked first.
    for (const char* provider : {"claude", "opencode", "codex"}) {
      std::string target = std::string("/api/v1/sessions/") + provider + "/" + id;
      for (const char* method : {"DELETE", "PATCH", "GET"}) {
        // The body is a valid rename, so a PATCH has no other reason to fail.
        HttpResponse r = send(method, target, "{\"title\":\"t\"}");
        EXPECT_EQ(r.status, 400) << method << " " << target;
        EXPECT_TRUE(r.body.starts_with("{\"ok\":false,\"error\":\"Invalid session id: ")) << r.body;
      }
    }
    // The dialogs refuse them with their error dialog.
    for (const char* route :
         {"/modal/delete/exec/opencode/", "/modal/rename/exec/claude/", "/modal/delete/codex/"}) {
      // The dialog routes are reached with GET and answer in HTML, so the message is searched for
      // inside the page. The title and language are supplied so that the id is what gets refused.
      HttpResponse dialog = get(std::string(route) + id + "?lang=en&title=t");
      EXPECT_EQ(dialog.status, 400) << route << id;
      EXPECT_EQ(dialog.header("content-type"), "text/html; charset=utf-8");
      EXPECT_NE(dialog.body.find("Invalid session id: "), std::string::npos) << dialog.body;
      EXPECT_EQ(dialog.header("x-frame-options"), "DENY");
    }
    // The provider segment goes through the same kind of check, with its own wording; the session
    // part "x" is acceptable.
    HttpResponse p = send("DELETE", std::string("/api/v1/sessions/") + id + "/x", "");
    EXPECT_EQ(p.status, 400) << id;
    EXPECT_TRUE(p.body.starts_with("{\"ok\":false,\"error\":\"Invalid provider id: ")) << p.body;
  }
  // Reading the contents back shows that the files beside the stores were neither removed nor
  // changed.
  EXPECT_EQ(home_.read(".local/share/sentinel/keep"), "x");
  EXPECT_EQ(home_.read(".claude/sentinel/keep"), "x");
  EXPECT_TRUE(fs::exists(home_.path() / claude_file()));
}

// Ids in bodies and in the switch dialog's query meet the same check as ids in paths.
TEST_F(WebApi, PathLikeIdsInBodiesAndFormsAreRefusedAndTouchNothing) {
  home_.write(".local/share/sentinel/keep", "x");
  // Taken before the first request and compared after the last refused one, so a file that any of
  // them created, changed or removed under HOME would show up.
  const auto before = snapshot(home_.path());
  const std::string id = kId;
  struct Case {
    std::string route;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"export", "{\"provider\":\"claude\",\"session_id\":\"../sentinel\"}", "Invalid session id: ../sentinel"},
      {"export", "[\"claude\",\".\",null]", "Invalid session id: ."},
      {"export", "{\"provider\":\"..\",\"session_id\":\"" + id + "\"}", "Invalid provider id: .."},
      {"import", "{\"provider\":\"claude\",\"file_or_id\":\"..\\\\..\\\\x\"}",
       "Invalid session id: ..\\\\..\\\\x"},
      {"import", "{\"provider\":\"a/b\",\"file_or_id\":\"" + id + "\"}", "Invalid provider id: a/b"},
      {"import", "[\"c:\",\"x.json\",null]", "Invalid provider id: c:"},
      {"switch", "{\"from\":\"claude\",\"to\":\"codex\",\"session_id\":\"..\"}", "Invalid session id: .."},
      {"switch", "{\"from\":\"claude\",\"to\":\"codex\",\"session_id\":\"a\\u0000b\"}",
       "Invalid session id: a\\u0000b"},
      {"switch", "{\"from\":\"claude\",\"to\":\"codex\",\"session_id\":\"\"}", "Invalid session id: "},
      {"switch", "{\"from\":\"../claude\",\"to\":\"codex\",\"session_id\":\"" + id + "\"}",
       "Invalid provider id: ../claude"},
      {"switch", "[\"claude\",\"x/y\",null,null]", "Invalid provider id: x/y"},
  };
  for (const Case& c : cases) {
    HttpResponse r = send("POST", "/api/v1/" + c.route, c.body);
    EXPECT_EQ(r.status, 400) << c.route << " " << c.body;
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"" + c.error + "\"}") << c.body;
  }
  // The ids are percent-encoded in the query, while the expected messages show them decoded:
  // "..%2F..%2Fsentinel" is reported as "../../sentinel".
  const std::pair<std::string, std::string> dialogs[] = {
      {"from=claude&to=codex&session_id=..%2F..%2Fsentinel&lang=en", "Invalid session id: ../../sentinel"},
      {"from=claude&to=codex&session_id=.", "Invalid session id: ."},
      {"from=claude&to=codex&session_id=a%5Cb", "Invalid session id: a\\b"},
      {"from=..&to=codex&session_id=" + id, "Invalid provider id: .."},
  };
  for (const auto& [query, error] : dialogs) {
    HttpResponse r = get("/modal/switch/exec?" + query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("<p>" + error + "</p>"), std::string::npos) << r.body;
  }
  // Has to come before the requests below, which succeed and write files under HOME.
  EXPECT_EQ(snapshot(home_.path()), before);
  // A blank session id in the dialog still means the latest session of the directory.
  EXPECT_EQ(get("/modal/switch/exec?from=claude&to=codex&session_id=+&lang=en").status, 200);

  // The export's format is text: null is refused like any other value that is not.
  HttpResponse null_format =
      send("POST", "/api/v1/export", "{\"provider\":\"claude\",\"session_id\":\"" + id + "\",\"format\":null}");
  // Column 86 is the last character of null: 34 characters lead up to the id, its quotes and 36
  // characters end at 72, and ,"format": ends at 82.
  EXPECT_EQ(null_format.status, 422);
  EXPECT_EQ(null_format.body,
            "Failed to deserialize the JSON body into the target type: format: invalid type: null, "
            "expected a string at line 1 column 86");
  // The same request with a text in place of null succeeds, so null was the reason for the
  // refusal.
  EXPECT_EQ(
      send("POST", "/api/v1/export", "{\"provider\":\"claude\",\"session_id\":\"" + id + "\",\"format\":\"json\"}")
          .status,
      200);
}

TEST_F(WebApi, WorkspacesListAndAnUnreadableSettingsFile) {
  // Written while the server is running, so the settings have to be read when the request arrives.
  // The entry viewed last comes first: time 2 goes before time 1.
  home_.write(".trovane/config.json",
              "{\"workspaces\":[{\"path\":\"/a\",\"last_viewed_at\":1},{\"path\":\"/b\",\"last_viewed_at\":2}]}");
  // This route ignores its query altogether, even a repeated name.
  HttpResponse listed = get("/api/v1/workspaces?anything=ignored&anything=twice");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(
      listed.body,
      "{\"ok\":true,\"data\":[{\"path\":\"/b\",\"last_viewed_at\":2},{\"path\":\"/a\",\"last_viewed_at\":1}]}");
  // Well-formed JSON, but the language value is not accepted, and that makes the whole file count
  // as unreadable.
  home_.write(".trovane/config.json", "{\"web\":{\"language\":\"EN\"}}");
  HttpResponse broken = get("/api/v1/workspaces");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "{\"ok\":false,\"error\":\"Failed to parse config file: " +
                             (home_.path() / ".trovane/config.json").string() + "\"}");
  // A file that cannot be read must keep its contents; it must not be replaced by defaults.
  EXPECT_EQ(home_.read(".trovane/config.json"), "{\"web\":{\"language\":\"EN\"}}");
}

// The same routes over an OpenCode database (the agent's schema and one recorded
// session) beside the Claude Code store.
class WebApiOpenCode : public WebApi {
 protected:
  static constexpr const char* kSession = "ses_d655b3a63ffeTnwSHvIVt4j3PL";
  // The base constructor has already started the server, so the database is added to a running
  // one. The checks are EXPECT because GoogleTest's fatal assertions cannot be used in a
  // constructor.
  WebApiOpenCode() {
    fs::path db_path = home_.path() / ".local/share/opencode/opencode.db";
    fs::create_directories(db_path.parent_path());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    // The order matters: the schema creates the tables that the recorded rows are inserted into.
    for (const char* file : {"opencode/opencode.schema.sql", "opencode/session-rows.sql"}) {
      std::string sql = fixture(file);
      char* message = nullptr;
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
      sqlite3_free(message);
    }
    sqlite3_close(db);
  }
  // The provider list is pasted into the URL as it is, so callers encode it themselves, as in
  // "opencode,%20claude".
  json rows(const std::string& provider) const {
    return json::parse(get("/api/v1/sessions?all=true&provider=" + provider).body)["data"];
  }
};

TEST_F(WebApiOpenCode, ListsInTheRequestedProviderOrder) {
  // OpenCode is asked for first and must come first; the groups follow the request and not a
  // built-in order.
  json groups = rows("opencode,%20claude");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["provider_id"], "opencode");
  EXPECT_EQ(groups[0]["provider_name"], "OpenCode");
  EXPECT_EQ(groups[0]["sessions"][0]["session_id"], kSession);
  EXPECT_EQ(groups[0]["sessions"][0]["title"], "Fake title");
  EXPECT_EQ(groups[1]["provider_id"], "claude");
  // No provider is named, so the Claude Code store is searched too; a provider without a match
  // adds no empty group, hence the size of 1.
  json found = json::parse(get("/api/v1/find?session=Fake").body)["data"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["provider_id"], "opencode");
  HttpResponse one = get(std::string("/api/v1/sessions/opencode/") + kSession);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(json::parse(one.body)["data"]["session"]["id"], kSession);
  EXPECT_EQ(get("/api/v1/sessions/opencode/ses_nope").body,
            "{\"ok\":false,\"error\":\"Session not found: ses_nope\"}");
}

TEST_F(WebApiOpenCode, SwitchRenameAndDeleteAcrossProviders) {
  fs::create_directories(home_.path() / "proj");
  std::string to_dir = (home_.path() / "proj").string();
  HttpResponse switched = send("POST", "/api/v1/switch",
                               std::string("{\"from\":\"claude\",\"to\":\"opencode\",\"session_id\":\"") + kId +
                                   "\",\"to_dir\":\"" + to_dir + "\"}");
  ASSERT_EQ(switched.status, 200) << switched.body;
  json result = json::parse(switched.body)["data"];
  std::string new_id = result["target_session_id"];
  EXPECT_EQ(result["from_name"], "Claude Code");
  EXPECT_EQ(result["to_name"], "OpenCode");
  EXPECT_EQ(result["resume_command"], "opencode --session " + new_id);
  json listed = rows("opencode");
  // The recorded session and the one just switched in.
  ASSERT_EQ(listed[0]["sessions"].size(), 2u);

  std::string item = "/api/v1/sessions/opencode/" + new_id;
  EXPECT_EQ(send("PATCH", item, "{\"title\":\"Moved over\"}").body, "{\"ok\":true,\"data\":\"renamed\"}");
  EXPECT_EQ(json::parse(get(item).body)["data"]["session"]["title"], "Moved over");
  // Switches the renamed copy back, which leaves the OpenCode session in place: it is deleted
  // separately below.
  HttpResponse back = send(
      "POST", "/api/v1/switch",
      "{\"from\":\"opencode\",\"to\":\"claude\",\"session_id\":\"" + new_id + "\",\"to_dir\":\"" + to_dir + "\"}");
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(json::parse(back.body)["data"]["source_session_id"], new_id);
  EXPECT_EQ(send("DELETE", item, "").body, "{\"ok\":true,\"data\":\"deleted\"}");
  // Once gone, it is not found, and saying so is a failure.
  const std::string gone = "{\"ok\":false,\"error\":\"OpenCode session not found: " + new_id + "\"}";
  // Both a repeated delete and a rename of the deleted session must report the failure instead of
  // claiming success for a change that touched no row.
  EXPECT_EQ(send("DELETE", item, "").body, gone);
  EXPECT_EQ(send("PATCH", item, "{\"title\":\"Back\"}").body, gone);
  listed = rows("opencode");
  ASSERT_EQ(listed[0]["sessions"].size(), 1u);
  EXPECT_EQ(listed[0]["sessions"][0]["session_id"], kSession);
  // The original and the copy switched back: deleting the OpenCode session did not affect the
  // Claude Code one made from it.
  EXPECT_EQ(rows("claude")[0]["sessions"].size(), 2u);
}

// And over a Codex store: the recorded rollout, its index line and its thread row.
class WebApiCodex : public WebApi {
 protected:
  static constexpr const char* kThread = "01a29aa1-ace7-77b2-af5f-da85452801e2";
  WebApiCodex() {
    // The thread id is part of the rollout's file name, so both the fixture and its place in the
    // store are derived from it.
    std::string rollout = std::string("rollout-2026-12-21T22-03-36-") + kThread + ".jsonl";
    fs::path rollout_path = home_.path() / ".codex/sessions/2026/12/21" / rollout;
    // home_.write takes a path below HOME, so the full path, which the database row needs later,
    // is made relative again.
    home_.write(fs::relative(rollout_path, home_.path()), fixture(fs::path("codex") / rollout));
    home_.write(".codex/session_index.jsonl", fixture("codex/session_index.jsonl"));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((home_.path() / ".codex/state_5.sqlite").c_str(), &db), SQLITE_OK);
    std::string row = fixture("codex/threads-row.sql");
    const std::string recorded = "/home/user/agents/home/.codex/sessions/2026/12/21/" + rollout;
    // The recorded row points at the rollout's place on the recording machine and has to point
    // into this HOME. If the recorded path were not in the row, replace would throw, so a changed
    // fixture cannot go unnoticed.
    row.replace(row.find(recorded), recorded.size(), rollout_path.string());
    // The agent's schema, less the table SQLite makes by itself.
    std::string schema = fixture("codex/state_5.schema.sql");
    // SQLite reserves names that start with "sqlite_" and refuses to create such a table on
    // request, so running the schema with this statement would fail. A schema without it is used
    // unchanged.
    const std::string own = "CREATE TABLE sqlite_sequence(name,seq);\n";
    if (auto at = schema.find(own); at != std::string::npos) schema.erase(at, own.size());
    // The schema comes first, since the row needs its table.
    for (const std::string& sql : {schema, row}) {
      char* message = nullptr;
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
      sqlite3_free(message);
    }
    sqlite3_close(db);
  }
  json rows(const std::string& provider) const {
    return json::parse(get("/api/v1/sessions?all=true&provider=" + provider).body)["data"];
  }
};

TEST_F(WebApiCodex, ListReadSwitchAndDelete) {
  json groups = rows("codex,%20claude");
  ASSERT_EQ(groups.size(), 2u) << groups.dump();
  EXPECT_EQ(groups[0]["provider_id"], "codex");
  EXPECT_EQ(groups[0]["provider_name"], "Codex (OpenAI)");
  EXPECT_EQ(groups[0]["sessions"][0]["session_id"], kThread);
  // The Codex session was recorded in the same folder as the Claude Code one.
  EXPECT_EQ(groups[0]["sessions"][0]["project_dir"], kDir);
  EXPECT_EQ(groups[1]["provider_id"], "claude");
  HttpResponse one = get(std::string("/api/v1/sessions/codex/") + kThread);
  ASSERT_EQ(one.status, 200) << one.body.substr(0, 300);
  EXPECT_EQ(json::parse(one.body)["data"]["session"]["id"], kThread);

  fs::create_directories(home_.path() / "proj");
  std::string to_dir = (home_.path() / "proj").string();
  HttpResponse switched = send("POST", "/api/v1/switch",
                               std::string("{\"from\":\"claude\",\"to\":\"codex\",\"session_id\":\"") + kId +
                                   "\",\"to_dir\":\"" + to_dir + "\"}");
  ASSERT_EQ(switched.status, 200) << switched.body;
  json result = json::parse(switched.body)["data"];
  std::string new_id = result["target_session_id"];
  EXPECT_EQ(result["to_name"], "Codex (OpenAI)");
  EXPECT_EQ(result["resume_command"], "codex resume " + new_id);
  std::string item = "/api/v1/sessions/codex/" + new_id;
  EXPECT_EQ(send("PATCH", item, "{\"title\":\"Renamed in Codex\"}").body, "{\"ok\":true,\"data\":\"renamed\"}");
  // The new title has to be visible to the search as well, not just accepted by the rename.
  EXPECT_EQ(json::parse(get("/api/v1/find?session=Renamed+in+Codex").body)["data"][0]["sessions"][0]["session_id"],
            new_id);
  EXPECT_EQ(send("DELETE", item, "").body, "{\"ok\":true,\"data\":\"deleted\"}");
  json left = rows("codex");
  // The delete takes the switched copy and leaves the recorded thread alone.
  ASSERT_EQ(left[0]["sessions"].size(), 1u);
  EXPECT_EQ(left[0]["sessions"][0]["session_id"], kThread);
}

}  // namespace
}  // namespace trovane::e2e
