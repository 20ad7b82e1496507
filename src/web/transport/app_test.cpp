// The application's layers over a small route table: preflight, Host check, 404, 405,
// HEAD, the guard, path parameters and the headers every answer leaves with.
#include <gtest/gtest.h>

#include "web/api/body.hpp"
#include "web/transport/app.hpp"

namespace trovane::web {
namespace {

// Sends hand-built requests through `Application::handle`, with no socket involved. Most tests use
// the small table of `test_app`, whose handlers echo what they were given, so a response body
// shows which path, parameters or body reached them. The expected statuses also pin the order of
// the checks: a request is made wrong in two ways, and the answer tells which check came first.
// The last test takes the real table from `app_router` instead and replaces its handlers.
constexpr std::uint16_t kPort = 4545;
// Has to carry the same number as `kPort`: the application derives its own origin from the
// context's port.
const std::string kOwn = "http://127.0.0.1:4545";

// Lists each decoded parameter after a "|". The HTML type and the "vary" of its own are there to
// exercise both header rules of `finish`.
Response echo(const Request& r, const ServerContext&) {
  Response out;
  out.set_header("content-type", "text/html; charset=utf-8");
  out.set_header("vary", "accept");
  out.body = r.method + " " + r.path;
  for (const auto& p : r.params) out.body += "|" + p;
  return out;
}

Response json_echo(const Request& r, const ServerContext&) {
  Response out;
  out.set_header("content-type", "application/json");
  out.body = r.body;
  return out;
}

Application test_app() {
  // One pattern under three methods, so that a 405 has several methods to list in "allow".
  const std::string item = "/api/v1/sessions/{provider}/{session_id}";
  std::vector<Route> routes = {
      {"GET", "/", echo},
      {"GET", "/sessions/{provider}/{session_id}", echo},
      {.method = "GET",
       .pattern = "/modal/delete/exec/{provider}/{session_id}",
       .handler = echo,
       .origin_guard = true},
      {"GET", "/modal/delete/{provider}/{session_id}", echo},
      {"GET", "/api/v1/sessions", json_echo},
      {"GET", item, json_echo},
      {.method = "DELETE", .pattern = item, .handler = json_echo, .origin_guard = true},
      {.method = "PATCH", .pattern = item, .handler = json_echo, .body = Body::json, .origin_guard = true},
      {.method = "POST",
       .pattern = "/api/v1/switch",
       .handler = json_echo,
       .body = Body::json,
       .origin_guard = true},
  };
  // Index 1 is the HTML session page, so a row inserted above it would move this hook to another
  // route. The API routes have no hook and answer a bad id in plain text.
  routes[1].refuse_id = [](const std::string& message, const Request&, const ServerContext&) {
    Response page;
    page.status = 400;
    page.set_header("content-type", "text/html; charset=utf-8");
    page.body = "<p>" + message + "</p>";
    return page;
  };
  ServerContext context;
  context.port = kPort;
  return Application(std::move(routes), context);
}

// Splits at the first "?" as the connection does: "/?a=b" gives path "/" and query "a=b". No Host
// header is added, so a test that wants one has to pass it.
Request req(std::string method, std::string target, std::vector<Header> headers = {}) {
  Request r;
  r.method = std::move(method);
  auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  r.headers = std::move(headers);
  return r;
}

TEST(Application, PreflightAnswersEveryPath) {
  Application app = test_app();
  for (const char* path : {"/api/v1/switch", "/nope"}) {
    // Both the Host and the origin are foreign and one path has no route, yet each gets 200: the
    // preflight comes before those checks. The allowed origin stays our own and does not echo the
    // sender's.
    Response r = app.handle(req("OPTIONS", path, {{"origin", "http://evil.example"}, {"host", "evil.example"}}));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    EXPECT_EQ(r.header("access-control-allow-origin"), kOwn);
    EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_FALSE(r.header("access-control-allow-credentials"));
  }
}

TEST(Application, RouterAnswers) {
  Application app = test_app();
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* allow;  // nullptr: no allow header
  };
  // A trailing slash counts as a further, empty segment, and a parameter does not match an empty
  // one. "allow" follows the order of the table and puts HEAD right after GET.
  const Case cases[] = {
      {"GET", "/nope", 404, nullptr},
      {"GET", "/api/v1/nope", 404, nullptr},
      {"GET", "/sessions/claude/x/", 404, nullptr},
      {"GET", "/sessions/claude/", 404, nullptr},
      {"GET", "/sessions//x", 404, nullptr},
      {"POST", "/api/v1/sessions", 405, "GET,HEAD"},
      {"PUT", "/api/v1/sessions/claude/x", 405, "GET,HEAD,DELETE,PATCH"},
      {"POST", "/", 405, "GET,HEAD"},
      {"HEAD", "/", 200, nullptr},
      {"GET", "/?a=b", 200, nullptr},
  };
  for (const Case& c : cases) {
    Response r = app.handle(req(c.method, c.target));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    // Only the router's refusals have an empty body. The HEAD row keeps its text here, because the
    // body is dropped when the connection writes the answer.
    if (c.status != 200) {
      EXPECT_EQ(r.body, "");
    }
    if (c.allow) {
      EXPECT_EQ(r.header("allow"), c.allow) << c.target;
    }
    EXPECT_EQ(r.header("access-control-allow-origin"), kOwn);
  }
  // A static segment wins over a parameter in the same place.
  EXPECT_EQ(app.handle(req("GET", "/modal/delete/exec/claude/x")).body,
            "GET /modal/delete/exec/claude/x|claude|x");
  EXPECT_EQ(app.handle(req("GET", "/modal/delete/claude/x")).body, "GET /modal/delete/claude/x|claude|x");
}

TEST(Application, HostCheckOnEveryRoute) {
  Application app = test_app();
  // The port has to be there and match, and the name is compared with its case. Here 200 only
  // means that the Host is let through.
  const std::pair<const char*, unsigned> cases[] = {
      {"127.0.0.1:4545", 200}, {"localhost:4545", 200}, {"evil.example:4545", 403},
      {"127.0.0.1", 403},      {"127.0.0.1:4546", 403}, {"LOCALHOST:4545", 403},
  };
  for (auto [host, status] : cases) {
    for (const char* target : {"/", "/api/v1/sessions", "/nope"}) {
      Response r = app.handle(req("GET", target, {{"host", host}}));
      if (status == 403) {
        EXPECT_EQ(r.status, 403u) << host << target;
        EXPECT_EQ(r.body, "Forbidden");
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
      } else {
        // "/nope" gives 404 under a good Host, so the check is for anything but 403.
        EXPECT_NE(r.status, 403u) << host << target;
      }
    }
  }
  EXPECT_EQ(app.handle(req("GET", "/")).status, 200u);  // no Host header at all
}

TEST(Application, GuardOnStateChangingRoutesOnly) {
  Application app = test_app();
  struct Case {
    std::vector<Header> headers;
    bool passes;
  };
  const Case cases[] = {
      {{{"origin", "http://127.0.0.1:9999"}}, false},
      {{{"origin", "null"}}, false},
      {{{"origin", "http://localhost:4545"}}, false},
      {{{"sec-fetch-site", "cross-site"}}, false},
      {{{"sec-fetch-site", "same-site"}}, false},
      {{{"Origin", kOwn}, {"sec-fetch-site", "cross-site"}}, false},
      {{{"origin", kOwn}, {"origin", "null"}}, false},
      {{{"origin", kOwn}, {"Sec-Fetch-Site", "same-origin"}}, true},
      {{{"sec-fetch-site", "none"}}, true},
      {{{"sec-fetch-site", "same-origin"}}, true},
      {{}, true},
  };
  for (const Case& c : cases) {
    auto headers = c.headers;
    headers.emplace_back("content-type", "text/plain");  // a refusal comes before the body checks
    Response post = app.handle(req("POST", "/api/v1/switch", headers));
    // The text/plain type makes 415 the sign of having passed the guard: the content type is
    // looked at only after it.
    EXPECT_EQ(post.status, c.passes ? 415u : 403u);
    if (!c.passes) {
      EXPECT_EQ(post.body, "Forbidden");
    }
    // HEAD is served by the GET route and has to be held by the same guard.
    for (const char* method : {"GET", "HEAD"}) {
      Response exec = app.handle(req(method, "/modal/delete/exec/claude/x", c.headers));
      EXPECT_EQ(exec.status, c.passes ? 200u : 403u) << method;
    }
    // Read-only routes are never refused by the guard.
    EXPECT_EQ(app.handle(req("GET", "/modal/delete/claude/x", c.headers)).status, 200u);
    EXPECT_EQ(app.handle(req("GET", "/api/v1/sessions", c.headers)).status, 200u);
  }
}

TEST(Application, PathParametersAreDecodedAndChecked) {
  Application app = test_app();
  // "%20" becomes a space, while "+" and the malformed "%ZZ" stay as they are. The path itself is
  // echoed undecoded.
  EXPECT_EQ(app.handle(req("GET", "/sessions/claude/a%20b+c%ZZ")).body,
            "GET /sessions/claude/a%20b+c%ZZ|claude|a b+c%ZZ");
  Response bad = app.handle(req("GET", "/api/v1/sessions/claude/%FF"));
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, "Invalid URL: Invalid UTF-8 in `session_id`");
  // The content type is wrong too and would give 415; the message shows that parameters are judged
  // first.
  EXPECT_EQ(app.handle(req("PATCH", "/api/v1/sessions/%C0/x", {{"content-type", "text/plain"}})).body,
            "Invalid URL: Invalid UTF-8 in `provider`");
  // Each of these is one segment to the router and turns dangerous only once decoded:
  // "..%2F..%2Fsentinel" becomes "../../sentinel", "a%5Cb" gains a backslash and "c%3A" a colon.
  for (const char* id : {"..", ".", "..%2F..%2Fsentinel", "a%5Cb", "c%3A", "%00", "a%2Fb"}) {
    Response r = app.handle(req("DELETE", std::string("/api/v1/sessions/opencode/") + id));
    EXPECT_EQ(r.status, 400u) << id;
    EXPECT_TRUE(r.body.starts_with("Invalid session id: ")) << r.body;
    // The same id on the route with `refuse_id` gets the same message, wrapped in that route's
    // page.
    Response page = app.handle(req("GET", std::string("/sessions/opencode/") + id));
    EXPECT_EQ(page.status, 400u) << id;
    EXPECT_TRUE(page.body.starts_with("<p>Invalid session id: ")) << page.body;
  }
  EXPECT_EQ(app.handle(req("GET", "/sessions/..%2F/x")).body, "<p>Invalid provider id: ../</p>");
}

TEST(Application, HtmlAnswersCarryFramingHeadersAndVaryIsAppended) {
  Application app = test_app();
  Response page = app.handle(req("GET", "/"));
  EXPECT_EQ(page.header("x-frame-options"), "DENY");
  EXPECT_EQ(page.header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
  // Collected by hand because two "vary" fields are expected, the handler's first and then the one
  // from `finish`.
  std::vector<std::string> vary;
  for (const auto& [name, value] : page.headers)
    if (name == "vary") vary.push_back(value);
  EXPECT_EQ(vary, (std::vector<std::string>{
                      "accept", "origin, access-control-request-method, access-control-request-headers"}));
  Response api = app.handle(req("GET", "/api/v1/sessions"));
  EXPECT_FALSE(api.header("x-frame-options"));
}

TEST(Application, JsonBodyRoutesCheckTheContentTypeAfterTheGuard) {
  Application app = test_app();
  // A missing content type is refused like a wrong one.
  EXPECT_EQ(app.handle(req("PATCH", "/api/v1/sessions/claude/x")).status, 415u);
  Request ok = req("PATCH", "/api/v1/sessions/claude/x", {{"content-type", "application/json"}});
  ok.body = "{}";
  Response r = app.handle(ok);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "{}");
  // One byte over the limit, on a request that is otherwise accepted. `handle` takes its argument
  // by value, so `ok` could be reused after the call above.
  ok.body = std::string(kBodyLimit + 1, ' ');
  Response big = app.handle(ok);
  EXPECT_EQ(big.status, 413u);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
}

// Whether a route can change anything, judged from what it is rather than from what it
// says of itself: every method but GET changes, and so does a dialog's "exec" step.
bool changes_state(const Route& route) {
  // HEAD needs no case of its own, as the GET route answers it.
  if (route.method != "GET") return true;
  std::string_view pattern = route.pattern;
  // Looks for a whole segment: "/modal/delete/exec/{provider}/{session_id}" counts, while a
  // segment such as "executor" would not.
  return pattern.ends_with("/exec") || pattern.find("/exec/") != std::string_view::npos;
}

// The pattern with every parameter filled in, as a request would name it.
std::string path_of(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      out += pattern[i];
      continue;
    }
    out += "x";
    // Lands on the closing brace, which the loop's own step then skips, so
    // "/sessions/{provider}/{session_id}" becomes "/sessions/x/x". Every "{" in a pattern needs
    // its "}".
    i = pattern.find('}', i);
  }
  return out;
}

// Walks the application's own route table, so a route added without its guard fails here.
// The handlers are swapped for one that only notes it ran: the walk never reaches a store.
TEST(Application, EveryRouteThatChangesStateIsGuarded) {
  // A copy, because `routes()` returns a reference into an application that is gone at the end of
  // this statement.
  const std::vector<Route> table = app_router(ServerContext{}).routes();
  // Captured by reference in every handler, so it has to outlive `app`.
  std::vector<std::string> ran;
  std::vector<Route> routes = table;
  for (Route& route : routes)
    route.handler = [&ran](const Request& r, const ServerContext&) {
      ran.push_back(r.method + " " + r.path);
      return text_response(200, "ran");
    };
  ServerContext context;
  context.port = kPort;
  Application app(routes, context);
  std::size_t changing = 0;
  for (const Route& route : table) {
    if (!changes_state(route)) continue;
    ++changing;
    // Checks the flag itself; the requests below check that the application acts on it.
    EXPECT_TRUE(route.origin_guard) << route.method << " " << route.pattern << " changes state unguarded";
    std::vector<std::string> methods = {route.method};
    if (route.method == "GET") methods.push_back("HEAD");
    for (const std::string& method : methods) {
      for (const Header& from :
           std::vector<Header>{{"origin", "http://evil.example"}, {"sec-fetch-site", "cross-site"}}) {
        // The JSON type would satisfy a body route, so if the guard were missing the request would
        // get through to the handler and show up in `ran`.
        Response r = app.handle(req(method, path_of(route.pattern), {from, {"content-type", "application/json"}}));
        EXPECT_EQ(r.status, 403u) << method << " " << route.pattern << " from " << from.first;
        EXPECT_EQ(r.body, "Forbidden");
      }
    }
  }
  // Has to stand before the loop below, whose accepted requests do run the handlers.
  EXPECT_EQ(ran, std::vector<std::string>{});
  // At least the API's five changes and the four dialogs' exec steps.
  EXPECT_GE(changing, 9u);
  // Our own pages still reach every guarded route.
  for (const Route& route : table) {
    if (!route.origin_guard) continue;
    Request own =
        req(route.method, path_of(route.pattern), {{"origin", kOwn}, {"content-type", "application/json"}});
    own.body = "{}";
    // Also relies on "x" being a valid provider id and session id, or the answer would be 400.
    EXPECT_EQ(app.handle(own).status, 200u) << route.method << " " << route.pattern;
  }
}

}  // namespace
}  // namespace trovane::web
