// Load figures of the web server: requests per second and p50/p99 latency of
// GET /api/v1/sessions?all=true over a Claude Code store of 1,000 sessions with 1, 16
// and 64 clients on keep-alive connections, and the same with 200 idle connections
// held open, run in turn with the plain case so that the ratio is fair.
//
// The real binary is started with `serve --port 0 --no-open` under a generated HOME
// (removed at the end). Each configuration runs for a fixed time per round; rounds
// alternate A B A B and the figures are the median with min and max over the rounds.
// Given another trovane binary (`web_api_bench OTHER`), that one serves the same store
// too and takes its turn in every round, so that both see the same machine load.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 1000;
constexpr int kIdle = 200;
constexpr int kRounds = 5;
// Three client counts, three rounds and two loads per round make 18 loads, or 54 seconds of load
// in all.
constexpr auto kRoundTime = std::chrono::seconds(3);

// Gives 36 characters, unique for each n: 1 becomes 00000001-0000-4000-8000-000000001eef. The
// product is an int, so n must not exceed 271,181; the largest used here is 200,999.
std::string uuid_for(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n * 7919);
  return buf;
}

// 1,000 short sessions spread over 20 project folders, each a user prompt and a reply.
void write_store(const fs::path& home) {
  for (int i = 0; i < kSessions; ++i) {
    std::string id = uuid_for(i);
    std::string cwd = "/home/user/proj" + std::to_string(i % 20);
    fs::path dir = home / ".claude" / "projects" / ("-home-user-proj" + std::to_string(i % 20));
    fs::create_directories(dir);
    std::ofstream out(dir / (id + ".jsonl"));
    char time[32];
    std::snprintf(time, sizeof time, "2026-01-%02dT10:%02d:00.000Z", 1 + i % 28, i % 60);
    out << "{\"parentUuid\":null,\"isSidechain\":false,\"type\":\"user\",\"message\":{\"role\":\"user\","
           "\"content\":"
           "\"Please look at the parser number "
        << i << "\"},\"uuid\":\"" << uuid_for(100000 + i) << "\",\"timestamp\":\"" << time << "\",\"cwd\":\""
        << cwd << "\",\"sessionId\":\"" << id << "\",\"version\":\"2.1.0\"}\n";
    out << "{\"parentUuid\":\"" << uuid_for(100000 + i)
        << "\",\"isSidechain\":false,\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{"
           "\"type\":"
           "\"text\",\"text\":\"Done.\"}]},\"uuid\":\""
        << uuid_for(200000 + i) << "\",\"timestamp\":\"" << time << "\",\"cwd\":\"" << cwd << "\",\"sessionId\":\""
        << id << "\"}\n";
  }
}

struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

Server start_server(const char* binary, const fs::path& home) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("HOME", home.c_str(), 1);
    if (chdir(home.c_str()) != 0) _exit(126);
    execl(binary, binary, "serve", "--port", "0", "--no-open", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  s.port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  return s;
}

// Returns -1 when the connection fails; otherwise the caller owns the descriptor and closes it.
int connect_to(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Sends small requests at once instead of holding them back to be merged, which would add to the
  // latencies.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One request on a keep-alive connection; the answer is read up to its content-length.
// Returns false on any failure or a status other than 200.
bool exchange(int fd, const std::string& request, std::string& buffer) {
  // MSG_NOSIGNAL turns a connection closed by the server into an error; without it SIGPIPE would
  // end the benchmark. A partial send counts as a failure.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  buffer.clear();
  char chunk[65536];
  std::size_t head_end = std::string::npos;
  std::size_t total = 0;
  while (true) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      // The head may arrive in pieces, so the search covers the whole buffer again after each
      // read.
      head_end = buffer.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::size_t at = buffer.find("content-length: ");
      // A match after the end of the head would be text from the body, not a header.
      if (at == std::string::npos || at > head_end) return false;
      // The head, its blank line of 4 bytes and the body: a head ending at 150 with a length of
      // 1000 gives 1154.
      total = head_end + 4 + std::stoul(buffer.substr(at + 16));
      if (!buffer.starts_with("HTTP/1.1 200")) return false;
    }
    // The whole answer has been read, so the connection is ready for the next request.
    if (buffer.size() >= total) return true;
  }
}

struct Figures {
  double rps = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long failures = 0;
};

Figures load(std::uint16_t port, int clients) {
  std::string request =
      "GET /api/v1/sessions?all=true HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<long> failures = 0;
  auto end = Clock::now() + kRoundTime;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      int fd = connect_to(port);
      std::string buffer;
      while (Clock::now() < end) {
        auto start = Clock::now();
        if (fd < 0 || !exchange(fd, request, buffer)) {
          ++failures;
          if (fd >= 0) close(fd);
          fd = connect_to(port);
          continue;
        }
        latencies[static_cast<std::size_t>(i)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      if (fd >= 0) close(fd);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.failures = failures;
  if (all.empty()) return f;
  f.rps = static_cast<double>(all.size()) / std::chrono::duration<double>(kRoundTime).count();
  f.p50_ms = all[all.size() / 2];
  f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void print(const char* name, const std::vector<Figures>& rounds) {
  std::vector<double> rps, p50, p99;
  long failures = 0;
  for (const Figures& f : rounds) {
    rps.push_back(f.rps);
    p50.push_back(f.p50_ms);
    p99.push_back(f.p99_ms);
    failures += f.failures;
  }
  Spread r = spread(rps), a = spread(p50), b = spread(p99);
  std::printf(
      "%-28s %9.0f req/s [%7.0f..%7.0f]  p50 %7.2f ms [%6.2f..%6.2f]  p99 %7.2f ms [%6.2f..%6.2f]  failures %ld\n",
      name, r.median, r.min, r.max, a.median, a.min, a.max, b.median, b.min, b.max, failures);
}

// One round of a configuration on one server: the plain load, then the same with 200
// connections that sent half a request line and then wait.
void round_on(std::uint16_t port, int clients, std::vector<Figures>& plain, std::vector<Figures>& with_idle,
              std::vector<double>& ratio) {
  plain.push_back(load(port, clients));
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    int fd = connect_to(port);
    if (fd >= 0) send(fd, "GET /api/v1/ses", 15, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  with_idle.push_back(load(port, clients));
  for (int fd : idle)
    if (fd >= 0) close(fd);
  ratio.push_back(with_idle.back().rps / plain.back().rps);
}

struct Served {
  const char* label;
  Server server;
  std::vector<Figures> plain, with_idle;
  std::vector<double> ratio;
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/trovane-web-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  fs::path home = pattern;
  write_store(home);
  std::vector<Served> servers;
  servers.push_back({"", start_server(TROVANE_BINARY, home), {}, {}, {}});
  if (argc > 1) servers.push_back({"other: ", start_server(argv[1], home), {}, {}, {}});
  std::printf("store: %d Claude Code sessions; %zu server(s); %d rounds of %lld s per configuration\n", kSessions,
              servers.size(), kRounds, static_cast<long long>(kRoundTime.count()));
  if (argc > 1) std::printf("other: %s\n", argv[1]);
  for (const Served& s : servers) {
    std::string check;
    int probe = connect_to(s.server.port);
    exchange(
        probe,
        "GET /api/v1/sessions?all=true HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(s.server.port) + "\r\n\r\n",
        check);
    close(probe);
    std::printf("%sone answer: %zu bytes\n", s.label, check.size());
  }

  for (int clients : {1, 16, 64}) {
    for (Served& s : servers) s.plain.clear(), s.with_idle.clear(), s.ratio.clear();
    for (int round = 0; round < kRounds; ++round)
      for (Served& s : servers) round_on(s.server.port, clients, s.plain, s.with_idle, s.ratio);
    for (const Served& s : servers) {
      std::string a = std::string(s.label) + std::to_string(clients) + " clients";
      std::string b = std::string(s.label) + std::to_string(clients) + " clients + 200 idle";
      print(a.c_str(), s.plain);
      print(b.c_str(), s.with_idle);
      Spread r = spread(s.ratio);
      std::printf("%-28s throughput ratio idle/plain %.2f [%.2f..%.2f]\n", "", r.median, r.min, r.max);
    }
  }
  for (const Served& s : servers) {
    kill(s.server.pid, SIGKILL);
    waitpid(s.server.pid, nullptr, 0);
  }
  if (std::getenv("TROVANE_BENCH_KEEP") == nullptr) fs::remove_all(home);
  return 0;
}
