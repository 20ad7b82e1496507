// Side-by-side timing for the benchmarks: the contenders run in turn (A B A B ...) in
// one process, so that both meet the same machine; ratios are taken per round and
// reported as median with min and max. Child processes are timed around fork/exec/wait4.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// One contender: a name and a timed action returning seconds (negative on failure).
struct Contender {
  std::string name;
  std::function<double()> run;
  std::vector<double> seconds;
  std::vector<long> peak_kib;  // filled by child runs
};

// Runs every contender once per round, in turn, after one untimed warm-up round.
// False when a run failed.
inline bool run_rounds(std::vector<Contender*> contenders, int rounds) {
  for (int round = -1; round < rounds; ++round) {
    for (Contender* c : contenders) {
      const double s = c->run();
      if (s < 0) {
        std::fprintf(stderr, "%s failed\n", c->name.c_str());
        return false;
      }
      if (round >= 0) c->seconds.push_back(s);
    }
  }
  return true;
}

inline void print_times(const Contender& c) {
  const Spread s = spread(c.seconds);
  std::printf("  %-34s median %9.1f ms  (min %9.1f, max %9.1f, %zu runs)\n", c.name.c_str(), s.median * 1e3,
              s.min * 1e3, s.max * 1e3, c.seconds.size());
}

// The ratio a/b of each round; prints it against `limit` (<= limit passes; 0 for a
// figure without a target) and returns whether the median passes.
inline bool print_ratio(const Contender& a, const Contender& b, double limit) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); ++i)
    r.push_back(a.seconds[i] / b.seconds[i]);
  const Spread s = spread(r);
  const bool ok = !r.empty() && (limit <= 0 || s.median <= limit);
  std::printf("  %s / %s: median %.2fx (min %.2fx, max %.2fx)", a.name.c_str(), b.name.c_str(), s.median, s.min,
              s.max);
  if (limit > 0) std::printf("; target <= %.2fx %s", limit, ok ? "OK" : "NOT MET");
  std::printf("\n");
  return ok;
}

struct ChildRun {
  double seconds = -1;
  long max_rss_kib = 0;
  bool ok = false;
};

// Runs `argv` with HOME=`home` in `cwd`; standard output goes to `out` (default
// /dev/null). Wall time around fork/exec/wait4 and the child's peak resident memory.
inline ChildRun run_child(const std::vector<std::string>& argv, const fs::path& home, const fs::path& cwd,
                          const std::string& out = "/dev/null") {
  ChildRun result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.seconds = result.ok ? s : -1;
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

// A contender that runs a child process each time and keeps its peak memory.
inline void child_contender(Contender& c, std::vector<std::string> argv, fs::path home, fs::path cwd,
                            std::string out = "/dev/null") {
  c.run = [&c, argv = std::move(argv), home = std::move(home), cwd = std::move(cwd), out = std::move(out)] {
    const ChildRun r = run_child(argv, home, cwd, out);
    if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
    return r.seconds;
  };
}

inline long max_peak_kib(const Contender& c) {
  return c.peak_kib.empty() ? 0 : *std::max_element(c.peak_kib.begin(), c.peak_kib.end());
}

// Writes what the generators made to the disk before anything is timed.
inline void sync_files() {
  ::sync();
}

// A fresh temporary folder below `parent`.
inline fs::path temp_folder(const fs::path& parent, const std::string& stem) {
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// FNV-1a over bytes, to fold many outputs into one figure.
inline std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

}  // namespace bench
