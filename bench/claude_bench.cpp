// Runs the real trovane binary over generated Claude Code stores under a temporary HOME:
// `list --all` over 1,000 sessions of about 1 MB without custom titles, against a
// reference that only reads the first 20 and the last 30 lines of each file; and
// `export -f vintu` of one 200 MiB session to tmpfs, against `jq -c . FILE` and against
// simdjson's DOM parse of the same file.
//
// Every figure comes from a child process (wall time around fork/exec/wait4, peak
// memory from wait4's rusage); the reference and the simdjson parse are this program
// run again with --phase. Contenders run in turn (A B A B ...) after the files were
// synced and one warm-up round; each ratio is the median of the per-round ratios.
// The stores live in a temporary folder (TROVANE_BENCH_KEEP=1 keeps it).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/testing/generated_lines.hpp"
#include "pairs.hpp"
#include "simdjson_anchor.hpp"

namespace {

namespace fs = std::filesystem;
using trovane::json::testing::ClaudeRecords;

constexpr int kSessions = 1000;
constexpr std::size_t kShortBytes = 1 << 20;
constexpr std::size_t kExportBytes = std::size_t{200} << 20;

struct Stores {
  fs::path root;
  fs::path list_home;    // 1,000 sessions of about 1 MB
  fs::path export_home;  // one session of about 200 MiB
  fs::path export_file;
  std::string export_id = "big-session";
};

Stores plan_stores() {
  Stores s;
  s.root = bench::temp_folder(fs::temp_directory_path(), "trovane-claude-bench");
  s.list_home = s.root / "list";
  s.export_home = s.root / "export";
  s.export_file = s.export_home / ".claude" / "projects" / "-home-dev-proj" / (s.export_id + ".jsonl");
  return s;
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

void fill_stores(const Stores& s) {
  ClaudeRecords records(1);
  std::string middle;
  for (int n = 0; middle.size() < kShortBytes; ++n) {
    middle += records.middle("shared", n);
    middle += '\n';
  }
  for (int i = 0; i < kSessions; ++i) {
    const std::string sid = "session-" + std::to_string(i);
    const fs::path dir = s.list_home / ".claude" / "projects" / ("-home-dev-proj-" + std::to_string(i % 20));
    fs::create_directories(dir);
    write_text(dir / (sid + ".jsonl"), ClaudeRecords::first_lines(sid) + middle + ClaudeRecords::last_lines(sid));
  }
  fs::create_directories(s.export_file.parent_path());
  write_text(s.export_file, trovane::json::testing::claude_session(s.export_id, kExportBytes, 2));
}

// ---------------------------------------------------------------- the reference phases

// Counts the first `want` lines of the file from its start; reads 64 KiB at a time.
std::size_t head_lines(int fd, std::size_t want, std::uint64_t& sum) {
  static char buf[64 << 10];
  std::size_t lines = 0;
  off_t offset = 0;
  while (lines < want) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n <= 0) break;
    for (const char* p = buf; lines < want;) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(buf + n - p));
      if (!nl) break;
      sum += static_cast<std::size_t>(static_cast<const char*>(nl) - p);
      p = static_cast<const char*>(nl) + 1;
      ++lines;
    }
    offset += n;
  }
  return lines;
}

// Counts the last `want` lines of the file from its end; reads 64 KiB at a time.
std::size_t tail_lines(int fd, off_t size, std::size_t want, std::uint64_t& sum) {
  static char buf[64 << 10];
  std::size_t lines = 0;
  off_t end = size;
  while (lines <= want && end > 0) {
    const off_t start = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
    const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - start), start);
    if (n <= 0) break;
    for (std::size_t k = static_cast<std::size_t>(n); lines <= want;) {
      const void* nl = ::memrchr(buf, '\n', k);
      if (!nl) break;
      k = static_cast<std::size_t>(static_cast<const char*>(nl) - buf);
      sum += k;
      ++lines;
    }
    end = start;
  }
  return lines;
}

// The floor a listing can reach: every session file opened, its first 20 and its last
// 30 lines read, nothing parsed.
int reference_list(const fs::path& home) {
  std::uint64_t sum = 0;
  std::size_t files = 0;
  for (const auto& project : fs::directory_iterator(home / ".claude" / "projects")) {
    for (const auto& entry : fs::directory_iterator(project.path())) {
      if (entry.path().extension() != ".jsonl") continue;
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 1;
      const off_t size = ::lseek(fd, 0, SEEK_END);
      head_lines(fd, 20, sum);
      tail_lines(fd, size, 30, sum);
      ::close(fd);
      ++files;
    }
  }
  std::printf("%zu files %llu\n", files, static_cast<unsigned long long>(sum));
  return files == kSessions ? 0 : 1;
}

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--reference-list") return reference_list(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--simdjson") return bench::simdjson_file(argv[2], true, true);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

  std::printf("Building the stores (1,000 x 1 MB, 1 x 200 MiB)...\n");
  Stores stores = plan_stores();
  // Written by a child, so that this process stays small: a child's peak memory as
  // wait4 reports it includes what it had between fork and exec.
  const pid_t writer = ::fork();
  if (writer == 0) {
    fill_stores(stores);
    ::_exit(0);
  }
  int writer_status = 0;
  ::waitpid(writer, &writer_status, 0);
  if (!WIFEXITED(writer_status) || WEXITSTATUS(writer_status) != 0) return 2;
  bench::sync_files();
  const double file_mib = static_cast<double>(fs::file_size(stores.export_file)) / (1 << 20);
  const fs::path out_dir = bench::temp_folder("/dev/shm", "trovane-claude-bench-out");

  bool ok = true;
  std::printf("\nlist --all over %d sessions of about 1 MB, no custom titles\n", kSessions);
  bench::Contender list{"trovane list --all"}, floor{"reference: first 20 + last 30 lines"};
  bench::child_contender(list, {TROVANE_BINARY, "list", "--all"}, stores.list_home, stores.root);
  bench::child_contender(floor, {self_path(), "--reference-list", stores.list_home.string()}, "", stores.root);
  ok &= bench::run_rounds({&list, &floor}, rounds);
  bench::print_times(list);
  bench::print_times(floor);
  ok &= bench::print_ratio(list, floor, 2.0);

  std::printf("\nexport -f vintu of a %.0f MiB session to tmpfs\n", file_mib);
  bench::Contender exp{"trovane export -f vintu"}, simd{"simdjson DOM parse of the file"},
      jq{"jq -c . FILE > /dev/null"};
  bench::child_contender(
      exp, {TROVANE_BINARY, "export", "claude", stores.export_id, "-f", "vintu", "-o", (out_dir / "out").string()},
      stores.export_home, stores.root);
  bench::child_contender(simd, {self_path(), "--simdjson", stores.export_file.string()}, "", stores.root);
  bench::child_contender(jq, {"jq", "-c", ".", stores.export_file.string()}, "", stores.root);
  ok &= bench::run_rounds({&exp, &simd, &jq}, rounds);
  bench::print_times(exp);
  bench::print_times(simd);
  bench::print_times(jq);
  ok &= bench::print_ratio(exp, simd, 3.0);
  ok &= bench::print_ratio(exp, jq, 0.33);
  std::printf("  peak memory: export %.0f MiB (%.2fx the file), simdjson %.0f MiB, jq %.0f MiB\n",
              bench::max_peak_kib(exp) / 1024.0, bench::max_peak_kib(exp) / 1024.0 / file_mib,
              bench::max_peak_kib(simd) / 1024.0, bench::max_peak_kib(jq) / 1024.0);

  std::error_code ec;
  fs::remove_all(out_dir, ec);
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(stores.root, ec);
  return ok ? 0 : 1;
}
