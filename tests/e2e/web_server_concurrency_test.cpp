// 64 clients at once against the real server: renames, workspace selections through
// the index page and settings reads, with no failed request and no lost update.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "web_server.hpp"
#include "web_stores.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kId = "6c609864-5c1f-474a-9431-42f094aba6d9";
constexpr int kClients = 64;
constexpr auto kDuration = std::chrono::milliseconds(1000);

class WebConcurrency : public ::testing::Test {
 protected:
  WebConcurrency() {
    // One session per client (the recorded one under 64 ids): two renames of the same
    // file at once are refused by the agent's store, which is not what is measured here.
    std::string text = fixture(fs::path("claude-code") / (std::string(kId) + ".jsonl"));
    for (int i = 0; i < kClients; ++i) {
      std::string copy = text;
      for (std::size_t at = 0; (at = copy.find(kId, at)) != std::string::npos; at += 36)
        copy.replace(at, 36, id(i));
      home_.write(".claude/projects/-home-user-agents-proj/" + id(i) + ".jsonl", copy);
      fs::create_directories(dir(i));
    }
    server_ = std::make_unique<ServerProcess>(home_);
  }
  static std::string id(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "6c609864-5c1f-474a-9431-%012d", i);
    return buf;
  }
  fs::path dir(int i) const { return home_.path() / "ws" / ("d" + std::to_string(i)); }

  // Each client loops over its three kinds of request until the time is up; every
  // answer is checked as it comes.
  void run_clients(bool select_workspaces) {
    std::atomic<int> failures = 0;
    std::atomic<int> requests = 0;
    std::vector<std::thread> clients;
    auto end = std::chrono::steady_clock::now() + kDuration;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        int round = 0;
        do {
          std::string title = "t" + std::to_string(i) + "-" + std::to_string(round++);
          HttpResponse renamed =
              server_->request("PATCH", "/api/v1/sessions/claude/" + id(i), {{"content-type", "application/json"}},
                               "{\"title\":\"" + title + "\"}");
          if (renamed.status != 200 || renamed.body != "{\"ok\":true,\"data\":\"renamed\"}") {
            ++failures;
            std::fprintf(stderr, "rename %d %s\n", renamed.status, renamed.body.c_str());
          }
          if (select_workspaces) {
            HttpResponse page = server_->request("GET", "/?workspace=" + url_encoded(dir(i).string()));
            if (page.status != 200) ++failures;
          }
          HttpResponse read = server_->request("GET", "/api/v1/workspaces");
          if (read.status != 200 || !read.body.starts_with("{\"ok\":true,\"data\":[")) {
            ++failures;
            std::fprintf(stderr, "read %d %s\n", read.status, read.body.c_str());
          }
          requests += select_workspaces ? 3 : 2;
        } while (std::chrono::steady_clock::now() < end);
      });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(failures, 0) << "of " << requests << " requests";
    EXPECT_GE(requests, kClients * (select_workspaces ? 3 : 2));
  }

  TempHome home_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(WebConcurrency, RenamesAndReadsAllSucceed) {
  run_clients(false);
  // Every session carries a title its client sent, whole.
  json listed = json::parse(server_->request("GET", "/api/v1/sessions?all=true").body);
  ASSERT_EQ(listed["data"][0]["sessions"].size(), static_cast<std::size_t>(kClients));
  for (const json& row : listed["data"][0]["sessions"]) {
    std::string title = row["title"];
    std::string id = row["session_id"];
    EXPECT_TRUE(title.starts_with("t" + std::to_string(std::stoi(id.substr(24))) + "-")) << id << " " << title;
  }
  EXPECT_TRUE(server_->running());
}

TEST_F(WebConcurrency, WorkspaceSelectionsLoseNothing) {
  if (server_->request("GET", "/").status == 404) GTEST_SKIP() << "the index page is not part of this build";
  run_clients(true);
  HttpResponse listed = server_->request("GET", "/api/v1/workspaces");
  ASSERT_EQ(listed.status, 200) << listed.body;
  json entries = json::parse(listed.body)["data"];
  std::set<std::string> paths;
  for (const json& entry : entries) paths.insert(entry["path"].get<std::string>());
  for (int i = 0; i < kClients; ++i) EXPECT_TRUE(paths.count(dir(i).string())) << dir(i);
  // And the server's own directory, which the probe of the index page showed first.
  EXPECT_TRUE(paths.count(home_.path().string()));
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kClients) + 1);
  // Nothing but the file itself is left in the settings folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.path() / ".trovane"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace trovane::e2e
