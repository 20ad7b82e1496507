// Import of the interchange files of one 200 MiB Claude Code session back into a Claude
// Code store, with the real binary under a temporary HOME: the .vintu and the .json file
// (both written by the program's own export of the generated session) against
// simdjson's DOM parse of the same file, and, when TROVANE_BEFORE names an older
// binary, that binary's import in the same rounds. Contenders run in turn (A B A B ...)
// after the files were synced and one warm-up round; each ratio is the median of the
// per-round ratios, with min and max. Peak memory comes from wait4.
// Usage: import_bench [rounds]; TROVANE_BENCH_KEEP=1 keeps the files.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "json/testing/generated_lines.hpp"
#include "pairs.hpp"
#include "simdjson_anchor.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSessionBytes = std::size_t{200} << 20;
const std::string kSessionId = "big-session";

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Each import writes a new session into the target store, which is emptied after it.
void import_contender(bench::Contender& c, const std::string& binary, const fs::path& file, const fs::path& home,
                      const fs::path& project) {
  c.run = [&c, binary, file, home, project] {
    const bench::ChildRun r =
        bench::run_child({binary, "import", "claude", file.string(), "-t", project.string()}, home, project);
    std::error_code ec;
    fs::remove_all(home / ".claude", ec);
    if (r.ok) c.peak_kib.push_back(r.max_rss_kib);
    return r.seconds;
  };
}

// Imports of `file` by the new binary (and the old one, if any) against simdjson.
bool compare(const char* label, const fs::path& file, bool lines, const std::optional<std::string>& before,
             const fs::path& home, const fs::path& project, const fs::path& root, int rounds) {
  const double file_mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::printf("\nimport of the %s file (%.1f MiB) into the Claude Code store\n", label, file_mib);
  bench::Contender ours{std::string("trovane import (") + label + ")"};
  bench::Contender old{std::string("before: trovane import (") + label + ")"};
  bench::Contender simd{std::string("simdjson DOM parse of the ") + label};
  import_contender(ours, TROVANE_BINARY, file, home, project);
  if (before) import_contender(old, *before, file, home, project);
  bench::child_contender(simd, {self_path(), lines ? "--simdjson-lines" : "--simdjson", file.string()}, "", root);
  std::vector<bench::Contender*> all{&ours, &simd};
  if (before) all.push_back(&old);
  if (!bench::run_rounds(all, rounds)) return false;
  for (const bench::Contender* c : all) bench::print_times(*c);
  bool ok = bench::print_ratio(ours, simd, 3.0);
  if (before) {
    bench::print_ratio(old, simd, 0);
    bench::print_ratio(ours, old, 0);
  }
  const double peak = bench::max_peak_kib(ours) / 1024.0;
  const bool memory_ok = peak > 0 && peak <= 1.5 * file_mib;
  std::printf("  peak memory: import %.0f MiB (%.2fx the file; target <= 1.50x %s)", peak, peak / file_mib,
              memory_ok ? "OK" : "NOT MET");
  if (before)
    std::printf(", before %.0f MiB (%.2fx)", bench::max_peak_kib(old) / 1024.0,
                bench::max_peak_kib(old) / 1024.0 / file_mib);
  std::printf(", simdjson %.0f MiB\n", bench::max_peak_kib(simd) / 1024.0);
  return ok && memory_ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--simdjson") return bench::simdjson_file(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--simdjson-lines") return bench::simdjson_file(argv[2], true);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::optional<std::string> before;
  if (const char* path = std::getenv("TROVANE_BEFORE"); path != nullptr && *path != '\0') before = path;

  const fs::path root = bench::temp_folder(fs::temp_directory_path(), "trovane-import-bench");
  const fs::path source_home = root / "source";
  const fs::path target_home = root / "target";
  const fs::path project = root / "project";
  const fs::path session_file = source_home / ".claude" / "projects" / "-home-dev-proj" / (kSessionId + ".jsonl");
  fs::create_directories(session_file.parent_path());
  fs::create_directories(target_home);
  fs::create_directories(project);

  // Written by a child, so that this process stays small: a child's peak memory as
  // wait4 reports it includes what it had between fork and exec.
  std::printf("Building the 200 MiB session and its interchange files...\n");
  const pid_t writer = ::fork();
  if (writer == 0) {
    std::ofstream(session_file, std::ios::binary | std::ios::trunc)
        << trovane::json::testing::claude_session(kSessionId, kSessionBytes, 2);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  if (!bench::run_child(
           {TROVANE_BINARY, "export", "claude", kSessionId, "-f", "both", "-o", (root / "ref").string()},
           source_home, root)
           .ok) {
    std::fprintf(stderr, "export failed\n");
    return 2;
  }
  bench::sync_files();
  std::printf("session file %.1f MiB%s%s\n", fs::file_size(session_file) / double(1 << 20),
              before ? "; before: " : "", before ? before->c_str() : "");

  bool ok = true;
  ok &= compare(".vintu", root / "ref.vintu", true, before, target_home, project, root, rounds);
  ok &= compare(".json", root / "ref.json", false, before, target_home, project, root, rounds);

  std::error_code ec;
  if (!std::getenv("TROVANE_BENCH_KEEP")) fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
