// The server under clients that hold it up: a store locked by another program, clients
// that stop sending, and more idle connections than the descriptor limit allows.
#include <gtest/gtest.h>

#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "opencode_test_store.hpp"
#include "web_server.hpp"

namespace trovane::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool send_all(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the peer has closed `fd` within `wait`; what it sent before is appended to
// `got`.
bool closed_within(int fd, std::chrono::milliseconds wait, std::string* got = nullptr) {
  auto deadline = Clock::now() + wait;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    if (got) got->append(buf, static_cast<std::size_t>(n));
  }
}

// Reads one answer whose head carries a content-length.
std::string read_answer(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    std::size_t end = out.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t at = out.find("content-length: ");
      if (at != std::string::npos && at < end && out.size() >= end + 4 + std::stoul(out.substr(at + 16)))
        return out;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(WebServerLimits, LockedStoreHoldsUpNoAnswerThatNeedsNoStore) {
  TempHome home;
  make_opencode_store(home, true);
  ServerProcess server(home);
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(server.request("GET", "/api/v1/sessions?all=true").status, 200);

  // Another program holds the database: every listing waits on it.
  sqlite3* lock = nullptr;
  ASSERT_EQ(sqlite3_open(opencode_db(home).c_str(), &lock), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::string list = "GET /api/v1/sessions?all=true HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(server.port()) +
                     "\r\nconnection: close\r\n\r\n";
  std::vector<int> waiting;
  for (int i = 0; i < 64; ++i) {
    int fd = connect_local(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, list));
    waiting.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);

  for (const char* path : {"/assets/style.css", "/favicon.ico"}) {
    auto start = Clock::now();
    HttpResponse r = server.request("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_FALSE(r.body.empty()) << path;
    EXPECT_LT(seconds_since(start), 1.0) << path;
  }
  // The preflight and the router's own answers need no store either.
  for (const auto& [method, path, status] :
       {std::tuple{"OPTIONS", "/api/v1/sessions", 200}, std::tuple{"GET", "/no/such/path", 404}}) {
    auto start = Clock::now();
    EXPECT_EQ(server.request(method, path).status, status) << path;
    EXPECT_LT(seconds_since(start), 1.0) << path;
  }
  // The listings were indeed still waiting.
  for (int fd : waiting) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }

  sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(lock);
  for (int fd : waiting) {
    EXPECT_EQ(parse_http_response(read_answer(fd)).status, 200);
    ::close(fd);
  }
  EXPECT_TRUE(server.running());
}

// Each client stops at some point of a request; it is closed once the wait for that
// point runs out, and not before, while other clients are served.
TEST(WebServerLimits, ClientsThatStopSendingAreClosedAfterTheirWait) {
  TempHome home;
  web::ServerOptions options;
  options.head_time = 600ms;
  options.stall_time = 900ms;
  options.idle_time = 1500ms;
  ServerProcess server(home, options);
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string host = "host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string patch = "PATCH /api/v1/sessions/claude/x HTTP/1.1\r\n" + host +
                            "content-type: application/json\r\ncontent-length: 7\r\n\r\n";

  struct Case {
    const char* name;
    // Sends its part of a request; returns when it stops sending (the wait is measured
    // from there) and leaves any answer it read in `got`.
    std::function<Clock::time_point(int fd, std::string& got)> act;
    std::chrono::milliseconds wait;  // how long the server should take to close it
    int status;                      // the answer expected before the close; 0: none
  };
  const std::vector<Case> cases = {
      {"sends nothing", [](int, std::string&) { return Clock::now(); }, options.head_time, 0},
      {"half a head",
       [](int fd, std::string&) {
         send_all(fd, "GET /api/v1/work");
         return Clock::now();
       },
       options.head_time, 0},
      // The head's time is for the whole head: bytes that keep coming do not extend it.
      {"a head that never ends",
       [&](int fd, std::string&) {
         auto start = Clock::now();
         send_all(fd, "GET /api/v1/workspaces HTTP/1.1\r\n" + host);
         for (int i = 0; i < 40 && send_all(fd, "x-more: yes\r\n") && !closed_within(fd, 100ms); ++i) {
         }
         return start;
       },
       options.head_time, 0},
      {"a body that stops",
       [&](int fd, std::string&) {
         send_all(fd, patch + "{\"a");
         return Clock::now();
       },
       options.stall_time, 0},
      // A slow body that keeps coming is read to its end, however long it takes.
      {"a body that trickles",
       [&](int fd, std::string& got) {
         send_all(fd, patch);
         for (char c : std::string("{\"a\":1}")) {
           std::this_thread::sleep_for(300ms);
           send_all(fd, std::string(1, c));
         }
         got = read_answer(fd);
         return Clock::now();
       },
       options.idle_time, 422},
      {"idle after an answer",
       [&](int fd, std::string& got) {
         send_all(fd, "GET /api/v1/workspaces HTTP/1.1\r\n" + host + "\r\n");
         got = read_answer(fd);
         return Clock::now();
       },
       options.idle_time, 200},
  };

  struct Outcome {
    double took = -1;  // seconds from the stop to the close; -1: not closed
    std::string got;
  };
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    clients.emplace_back([&, i] {
      int fd = connect_local(server.port());
      if (fd < 0) return;
      Clock::time_point stopped = cases[i].act(fd, outcomes[i].got);
      if (closed_within(fd, cases[i].wait + 3s, &outcomes[i].got)) outcomes[i].took = seconds_since(stopped);
      ::close(fd);
    });
  }
  // Others are served all the while.
  int served = 0;
  auto end = Clock::now() + 2s;
  while (Clock::now() < end) {
    EXPECT_EQ(server.request("GET", "/api/v1/workspaces").status, 200);
    ++served;
    std::this_thread::sleep_for(50ms);
  }
  for (auto& c : clients) c.join();
  EXPECT_GT(served, 10);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    double wait = std::chrono::duration<double>(c.wait).count();
    EXPECT_GE(o.took, wait - 0.1) << c.name;
    EXPECT_LT(o.took, wait + 2.0) << c.name;
    EXPECT_EQ(parse_http_response(o.got).status, c.status) << c.name << ": " << o.got;
  }
  EXPECT_TRUE(server.running());
}

// With descriptors for about 190 connections, 300 clients connect and send nothing: the
// ones that waited longest are closed to make room, and a new client is served.
TEST(WebServerLimits, IdleConnectionsPastTheDescriptorLimitLeaveRoomForANewClient) {
  TempHome home;
  ServerProcess server(home, web::ServerOptions{}, 256);
  ASSERT_NE(server.port(), 0) << server.err();
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connect_local(server.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(200ms);
  auto start = Clock::now();
  HttpResponse r = server.request("GET", "/api/v1/workspaces");
  EXPECT_EQ(r.status, 200) << server.err();
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_TRUE(closed_within(idle.front(), 2s)) << "the oldest is closed";
  EXPECT_FALSE(closed_within(idle.back(), 200ms)) << "the newest is kept";
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace trovane::e2e
