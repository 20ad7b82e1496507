// The real `serve` over loopback sockets: start line, port in use, browser failure,
// the cross-origin answers, Host check, guard, router answers, limits and bad input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "harness.hpp"
#include "web_server.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Tests compare this with the list of all vary headers in an answer, so a missing header, a second
// one or another order of names fails.
const std::string kVary = "origin, access-control-request-method, access-control-request-headers";

// A listening socket on a free loopback port, held for the test's length.
class HeldPort {
 public:
  // The address is zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname
  // then reads back which one it was.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A failed socket call leaves -1, which makes bind fail as well, so this one check covers all
    // three calls. The program ends here instead of testing against port 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0) std::abort();
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class WebServer : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so each starts with its own HOME. A
  // ServerProcess is a local of the test body and is therefore gone before this folder's
  // destructor runs.
  TempHome home_;
};

TEST_F(WebServer, StartLineNamesThePortBoundAndServing) {
  ServerProcess server(home_);
  // The port stays 0 when none was read from the start line. Later requests would then fail for a
  // misleading reason, so the test stops here and prints what the server wrote.
  ASSERT_NE(server.port(), 0) << server.start_line() << server.err();
  EXPECT_EQ(server.start_line(), "trovane server started: " + server.origin());
  HttpResponse r = server.request("GET", "/api/v1/workspaces");
  EXPECT_EQ(r.status, 200);
  // A new HOME has no recorded workspaces, and that must come out as an empty array, not as null
  // or an error.
  EXPECT_EQ(r.body, "{\"ok\":true,\"data\":[]}");
  EXPECT_EQ(server.err(), "");
}

TEST_F(WebServer, PortInUseIsAnErrorWithNothingStarted) {
  // Has to live until the command has finished: its destructor closes the socket and so gives the
  // port back.
  HeldPort held;
  // "+N" is a port number the command line accepts.
  RunResult r = home_.run({"serve", "--port", "+" + std::to_string(held.port())});
  EXPECT_EQ(r.exit_code, 1);
  // Empty standard output means that no start line was printed for a server that never got its
  // port.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: Address already in use")) << r.err;
  // One newline in total: the error is a single line with nothing after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(WebServer, FailingBrowserLauncherIsReportedOnceAndServingGoesOn) {
  fs::path bin = home_.path() / "bin";
  // Stands in for the desktop's launcher and fails at once. The shell is named by its full path,
  // so the script runs even though PATH is about to hold nothing but this folder.
  home_.write("bin/xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // PATH is replaced, not extended, so a real xdg-open on the machine cannot be found. The
  // arguments are given in full to leave out --no-open, without which no browser would be tried.
  ServerProcess server(home_, {{"PATH", bin.string()}}, {}, {"--port", "0"});
  ASSERT_NE(server.port(), 0) << server.err();
  // The launcher's failure may be reported after the start line, so this waits for a complete
  // line, up to 500 times 10 ms, about 5 seconds. If none comes, the checks below fail.
  for (int i = 0; i < 500 && server.err().find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One copy is taken because standard error is still being collected by another thread; both
  // checks then look at the same text.
  std::string err = server.err();
  EXPECT_TRUE(err.starts_with("Failed to open browser: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(server.request("GET", "/api/v1/workspaces").status, 200);
  EXPECT_TRUE(server.running());
}

TEST_F(WebServer, CrossOriginHeadersOnEveryAnswer) {
  ServerProcess server(home_);
  for (const char* path : {"/api/v1/export", "/no/such/path"}) {
    // A browser's preflight from a foreign origin. The second path has no route and still gets
    // 200, so the preflight is answered without asking the router.
    HttpResponse r = server.request(
        "OPTIONS", path, {{"origin", "http://evil.example"}, {"access-control-request-method", "POST"}});
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    // The origin named is the server's own, not the one that asked. A browser compares the two, so
    // a page from elsewhere cannot read the answer.
    EXPECT_EQ(r.header("access-control-allow-origin"), server.origin());
    EXPECT_EQ(r.all("vary"), std::vector<std::string>{kVary});
    for (const char* absent : {"access-control-allow-credentials", "access-control-expose-headers",
                               "access-control-max-age", "access-control-allow-private-network"})
      EXPECT_FALSE(r.header(absent)) << absent;
  }
  struct Case {
    const char* method;
    const char* target;
    Headers headers;
    int status;
  };
  // One answer from each source: a handler, an unknown path, a refused foreign origin and a wrong
  // method. The headers must be there whichever of them produced the status.
  const Case cases[] = {
      {"GET", "/api/v1/workspaces", {}, 200},
      {"GET", "/api/v1/nope", {}, 404},
      {"POST", "/api/v1/switch", {{"origin", "http://evil.example"}}, 403},
      {"POST", "/api/v1/sessions", {}, 405},
  };
  for (const Case& c : cases) {
    HttpResponse r = server.request(c.method, c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("access-control-allow-origin"), server.origin()) << c.target;
    EXPECT_EQ(r.all("vary"), std::vector<std::string>{kVary}) << c.target;
  }
}

TEST_F(WebServer, RouterAnswersWithoutAHandler) {
  ServerProcess server(home_);
  // The body would be valid JSON, but the method is refused before anything looks at it.
  HttpResponse post = server.request("POST", "/api/v1/sessions", {}, "{}");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "");
  // The whole value is compared, so the order of the methods and the lack of spaces count too.
  EXPECT_EQ(post.header("allow"), "GET,HEAD");
  HttpResponse put = server.request("PUT", "/api/v1/sessions/claude/x");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.header("allow"), "GET,HEAD,DELETE,PATCH");
  // Near misses of real routes: a trailing slash or a missing last segment is a different path and
  // is not redirected.
  for (const char* path :
       {"/api/v1/nope", "/api/v1/sessions/", "/api/v1/sessions/claude/x/", "/api/v1/sessions/claude"}) {
    HttpResponse r = server.request("GET", path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "") << path;
  }
  // The GET is made only to learn how long the error body is; the HEAD answer must announce that
  // length while sending no body.
  HttpResponse get = server.request("GET", "/api/v1/find");
  HttpResponse head = server.request("HEAD", "/api/v1/find");
  EXPECT_EQ(head.status, 400);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.header("content-type"), "application/json");
}

TEST_F(WebServer, HostCheckRefusesOtherNamesOnEveryRoute) {
  ServerProcess server(home_);
  std::string port = std::to_string(server.port());
  // The name and the port must both match. A host without its port, the right name with port 1,
  // and another loopback address are each refused.
  const std::pair<std::string, int> cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"evil.example:" + port, 403},
      {"127.0.0.1", 403},         {"127.0.0.2:" + port, 403}, {"localhost:1", 403},
  };
  for (const auto& [host, status] : cases) {
    // The last target has no route. Getting 403 there, not 404, shows that the host is checked
    // before the path.
    for (const char* target : {"/api/v1/workspaces", "/api/v1/sessions?all=true", "/nope"}) {
      HttpResponse r = server.request("GET", target, {{"host", host}});
      if (status == 403) {
        EXPECT_EQ(r.status, 403) << host << target;
        EXPECT_EQ(r.body, "Forbidden");
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
      } else {
        // The 200 in the table only marks an accepted host: the unknown path still answers 404, so
        // all that can be asked here is that it is not 403.
        EXPECT_NE(r.status, 403) << host << target;
      }
    }
  }
}

TEST_F(WebServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  ServerProcess server(home_);
  std::string host = "host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // Both requests go out in one piece. Only the second asks for the connection to be closed;
  // without that, raw() would sit until its timeout, since it reads until the server closes.
  std::string two = "GET /api/v1/workspaces HTTP/1.1\r\n" + host + "\r\n" + "GET /api/v1/nope HTTP/1.1\r\n" +
                    host + "connection: close\r\n\r\n";
  std::string out = server.raw(two);
  std::size_t second = out.find("HTTP/1.1 404");
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << out;
}

TEST_F(WebServer, BodyLimitsAndContinue) {
  ServerProcess server(home_);
  Headers json = {{"content-type", "application/json"}};
  // Exactly 2 MiB is read (and then judged as JSON); one byte more is refused unread.
  std::string limit(2 * 1024 * 1024 - 2, ' ');
  // 2,097,150 spaces and the two braces make 2,097,152 bytes. Leading spaces are valid JSON, so
  // the complaint about a missing field proves that the body was read to its last byte.
  HttpResponse at_limit = server.request("PATCH", "/api/v1/sessions/claude/x", json, limit + "{}");
  EXPECT_EQ(at_limit.status, 422);
  EXPECT_TRUE(at_limit.body.starts_with(
      "Failed to deserialize the JSON body into the target type: missing field `title`"));
  // The extra space makes 2,097,153 bytes, and the status changes from 422 to 413.
  HttpResponse over = server.request("PATCH", "/api/v1/sessions/claude/x", json, limit + "{} ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(over.header("content-type"), "text/plain; charset=utf-8");
  // A chunked body over the limit is cut off while it is read.
  std::string chunk(1024 * 1024, ' ');
  // Chunk sizes are written in hexadecimal: 1,048,576 becomes 100000.
  char size[16];
  std::snprintf(size, sizeof size, "%zx", chunk.size());
  std::string chunked =
      "PATCH /api/v1/sessions/claude/x HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\ncontent-type: application/json\r\ntransfer-encoding: chunked\r\n\r\n";
  // No length is announced up front, so the limit can only be noticed while reading: two chunks
  // fill the 2 MiB exactly and the third goes past it.
  for (int i = 0; i < 3; ++i) chunked += std::string(size) + "\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  HttpResponse chunked_over = parse_http_response(server.raw(chunked));
  EXPECT_EQ(chunked_over.status, 413);
  // A client that waits for "100 Continue" gets it before sending its body.
  std::string head =
      "PATCH /api/v1/sessions/claude/x HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\ncontent-type: application/json\r\ncontent-length: 2\r\nexpect: 100-continue\r\n"
      "connection: close\r\n\r\n";
  // request() and raw() send everything before they read, so this exchange needs a socket of its
  // own.
  int fd = connect_local(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  char buf[256];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  // The body has not been sent yet, so the interim answer must be all there is to read at this
  // point.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
  ::send(fd, "{}", 2, MSG_NOSIGNAL);
  std::string rest;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) rest.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // The same 422 as for the body at the limit: an empty object has no title. It shows that the two
  // bytes sent after the interim answer were read as the body.
  EXPECT_EQ(parse_http_response(rest).status, 422);
}

TEST_F(WebServer, MalformedRequestsNeverStopTheServer) {
  ServerProcess server(home_);
  // A client that sends half a request and waits holds no one else up.
  int slow = connect_local(server.port());
  // This connection stays open through all the cases below and is closed only after the last one.
  ASSERT_GE(slow, 0);
  ::send(slow, "GET /api/v1/work", 16, MSG_NOSIGNAL);
  std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string bytes;
    int status;  // 0: the connection may simply close
  };
  // The two large headers, 60 and 70 KiB, bracket the limit. Bad bytes are refused in a path but
  // accepted in a query, and that query request also shows that a missing host header is not
  // refused.
  const Case cases[] = {
      {"garbage request line", "NOT HTTP AT ALL\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9.9\r\n\r\n", 400},
      {"header over the limit", "GET / HTTP/1.1\r\nx-big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"header just under the limit",
       "GET /api/v1/workspaces HTTP/1.1\r\nhost: 127.0.0.1:" + port + "\r\nx-big: " + std::string(60 * 1024, 'a') +
           "\r\nconnection: close\r\n\r\n",
       200},
      {"invalid UTF-8 in the path", "GET /api/v1/sessions/claude/%FF%FE HTTP/1.1\r\nconnection: close\r\n\r\n",
       400},
      {"raw invalid UTF-8 in the query", "GET /api/v1/find?session=\xFF\xFE HTTP/1.1\r\nconnection: close\r\n\r\n",
       200},
      {"body cut off",
       "PATCH /api/v1/sessions/claude/x HTTP/1.1\r\ncontent-type: application/json\r\n"
       "content-length: 100\r\n\r\n{\"title\":",
       0},
      {"bad chunk size",
       "PATCH /api/v1/sessions/claude/x HTTP/1.1\r\ncontent-type: application/json\r\n"
       "transfer-encoding: chunked\r\n\r\nzz\r\n",
       400},
  };
  for (const Case& c : cases) {
    // A cut-off body leaves the server waiting for the rest: the client gives up.
    HttpResponse r = parse_http_response(server.raw(c.bytes, c.status == 0 ? 300 : 5000));
    // With status 0 the client gave up after 300 ms and may hold no answer at all, so there is
    // nothing to check but the request that follows.
    if (c.status != 0) {
      EXPECT_EQ(r.status, c.status) << c.name;
      // Also an answer to a request that could not be parsed leaves through the
      // cross-origin layer.
      EXPECT_EQ(r.header("access-control-allow-origin"), server.origin()) << c.name;
      EXPECT_EQ(r.all("vary"), std::vector<std::string>{kVary}) << c.name;
    }
    // Made after each case and on a new connection, so a failure names the input that did the
    // harm.
    EXPECT_EQ(server.request("GET", "/api/v1/workspaces").status, 200) << "after " << c.name;
  }
  ::close(slow);
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace trovane::e2e
