// Time to first byte and total time of the index page "/" against the JSON listing
// GET /api/v1/sessions?all=true, over the real `serve` and generated Claude Code stores
// of 1,000 and 3,000 sessions in the workspace. The page may cost at most 3x the API.
//
// Each store gets its own server; requests run in turn (page, API, page, API, ...) on
// fresh connections, after two warm-up pairs; the figures are the median with min and
// max of each, and the ratio of the medians. Build with -DTROVANE_BENCH=ON, Release.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;

// One Claude Code session file of a prompt, a few replies and tool calls (about 6 KB).
std::string session_text(const std::string& id, const std::string& dir, int n) {
  // The values are pasted into the JSON unescaped, so id, dir and the text must hold no quote,
  // backslash or control character.
  std::string out;
  char stamp[64];
  for (int line = 0; line < 12; ++line) {
    std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT%02d:%02d:00.000Z", 1 + n % 12, 1 + n % 28, line, n % 60);
    const bool user = line % 2 == 0;
    std::string text = user ? "Please look at module " + std::to_string(n) + " and fix the failing test"
                            : std::string(400, 'x') + " done with step " + std::to_string(line);
    out += std::string(R"({"type":")") + (user ? "user" : "assistant") + R"(","sessionId":")" + id +
           R"(","cwd":")" + dir + R"(","timestamp":")" + stamp + R"(","uuid":")" + id + "-" +
           std::to_string(line) + R"(","message":{"role":")" + (user ? "user" : "assistant") +
           R"(","content":[{"type":"text","text":")" + text + R"("}]}})" + "\n";
  }
  return out;
}

// Each size gets its own home under root, so both stores can exist at once. The caller rebuilds
// the workspace path from the returned home, so the two spellings of work/project must agree.
fs::path make_store(const fs::path& root, int sessions) {
  const fs::path home = root / ("home-" + std::to_string(sessions));
  const fs::path workspace = home / "work" / "project";
  fs::create_directories(workspace);
  const fs::path folder = home / ".claude" / "projects" / "-work-project";
  fs::create_directories(folder);
  for (int i = 0; i < sessions; ++i) {
    char id[64];
    // Zero padding gives each session a distinct id of fixed length: i = 42 ends in 000000000042.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    // The temporary stream closes at the end of the statement, so only one session file is open at
    // a time.
    std::ofstream(folder / (std::string(id) + ".jsonl")) << session_text(id, workspace.string(), i);
  }
  return home;
}

// Plain data with no destructor: whoever starts a server must also signal and reap it.
struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Blocks until the child prints its first line, which must carry the port after its last colon.
// The child changes directory before the exec, so a relative binary path would be resolved against
// cwd.
Server start_server(const char* binary, const fs::path& home, const fs::path& cwd) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  Server s;
  s.pid = ::fork();
  if (s.pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    // _exit leaves alone the stdio buffers copied by fork; a normal exit could print the parent's
    // pending results a second time.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(binary, binary, "serve", "--port", "0", "--no-open", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now, so a child that dies early ends the loop with
  // end of file instead of blocking it.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const auto colon = line.rfind(':');
  if (colon == std::string::npos) std::abort();
  // A line ending in ":41234" gives 41234.
  s.port = std::atoi(line.c_str() + colon + 1);
  return s;
}

struct Timing {
  double first_byte_ms = 0, total_ms = 0;
  std::size_t bytes = 0;
};

// Reads until the peer closes, which the Connection: close header asks for. The byte count
// therefore includes the response headers, and first_byte_ms stays 0 if nothing arrives.
Timing get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  // Started after connect, so connection setup is in neither figure.
  const auto start = Clock::now();
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) std::abort();
  Timing t;
  char buf[1 << 16];
  for (bool first = true;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    if (first) t.first_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    first = false;
    t.bytes += static_cast<std::size_t>(n);
  }
  t.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(fd);
  return t;
}

struct Summary {
  double median, min, max;
};

// Takes a copy, so sorting leaves the caller's order alone. The input must not be empty; with 15
// rounds, index 7 is the exact middle.
Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void print(const char* what, const Summary& s) {
  std::printf("  %-28s median %8.2f ms  min %8.2f  max %8.2f\n", what, s.median, s.min, s.max);
}

void run(const char* binary, const fs::path& root, int sessions) {
  const fs::path home = make_store(root, sessions);
  const fs::path workspace = home / "work" / "project";
  Server server = start_server(binary, home, workspace);
  const std::string page = "/";
  const std::string api = "/api/v1/sessions?all=true";
  for (int i = 0; i < 2; ++i) get(server.port, page), get(server.port, api);

  std::vector<double> page_first, page_total, api_first, api_total;
  std::size_t page_bytes = 0, api_bytes = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Taking turns spreads any slow change in machine load over both targets.
    const Timing p = get(server.port, page);
    const Timing a = get(server.port, api);
    page_first.push_back(p.first_byte_ms), page_total.push_back(p.total_ms), page_bytes = p.bytes;
    api_first.push_back(a.first_byte_ms), api_total.push_back(a.total_ms), api_bytes = a.bytes;
  }
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);

  std::printf("%d sessions in the workspace (%d rounds; page %zu bytes, API %zu bytes)\n", sessions, kRounds,
              page_bytes, api_bytes);
  const Summary pf = summarise(page_first), pt = summarise(page_total);
  const Summary af = summarise(api_first), at = summarise(api_total);
  print("GET / first byte", pf);
  print("GET / total", pt);
  print("GET /api/v1/sessions first", af);
  print("GET /api/v1/sessions total", at);
  // Medians of 12 ms and 5 ms print as 2.40x. The budget is only shown: exceeding it does not
  // change the exit status.
  std::printf("  page / API (medians): first byte %.2fx, total %.2fx  [budget 3x]\n\n", pf.median / af.median,
              pt.median / at.median);
}

}  // namespace

int main() {
  // The process id keeps simultaneous runs out of each other's stores.
  const fs::path root = fs::temp_directory_path() / ("trovane-web-page-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  run(TROVANE_BINARY, root, 1000);
  run(TROVANE_BINARY, root, 3000);
  // Setting the variable to any value, even an empty one, keeps the stores.
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
