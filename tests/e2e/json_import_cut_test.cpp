// `trovane import` of a .json file that another program cuts short while it is read:
// the import fails with a clear error and writes nothing, instead of dying of SIGBUS.
// The cut comes at a chosen system call of the importing process, stopped under ptrace.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "platform/testing/tree_snapshot.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;
using SyscallInfo = __ptrace_syscall_info;

// The session of a .json file of about `bytes` bytes: many short messages.
std::string session_json(std::size_t bytes) {
  std::string out =
      "{\n  \"meta\": {\n    \"version\": \"1.0\",\n    \"converted_from\": \"claude\",\n"
      "    \"converted_at\": \"2024-05-06T07:08:09Z\",\n    \"trovane_version\": \"0.1.4\",\n"
      "    \"source_session_id\": \"cut\",\n    \"source_provider\": \"claude\"\n  },\n"
      "  \"session\": {\n    \"id\": \"cut\",\n    \"title\": \"A session cut short\"\n  },\n"
      "  \"messages\": [";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ",";
    out += "\n    {\n      \"id\": \"m" + std::to_string(i) + "\",\n      \"role\": \"" +
           (i % 2 == 0 ? "user" : "assistant") +
           "\",\n      \"content\": [\n        {\n          \"type\": \"text\",\n"
           "          \"text\": \"line " +
           std::to_string(i) +
           " of a long talk, with some words to fill it\"\n        }\n      ],\n"
           "      \"timestamp\": \"2024-05-06T07:00:00Z\"\n    }";
  }
  return out + "\n  ]\n}";
}

// True when descriptor `fd` of process `pid` is the file at `path`.
bool names(pid_t pid, std::uint64_t fd, const fs::path& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return !ec && target == path;
}

// Sees each system call the traced process enters or leaves; true to cut the file now.
using CutWhen = std::function<bool(pid_t, const SyscallInfo&)>;

struct TracedRun {
  bool traced = false;   // false where the system lets no process trace its child
  bool stopped = false;  // the moment came (and the file was cut then, if it was to be)
  int exit_code = -1;
};

// Runs trovane with `args` in `home`, stopped at every system call of its main thread
// until `when` says so; then cuts `file` to `cut_to` bytes (when given), lets the process
// go on untraced (LeakSanitizer's check at the end cannot run under ptrace) and waits.
TracedRun run_cutting(const TempHome& home, const std::vector<std::string>& args, const fs::path& file,
                      std::optional<off_t> cut_to, const CutWhen& when) {
  const pid_t pid = spawn(home, Launch{.args = args, .traced = true});
  TracedRun run;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return run;  // it could not be traced
  run.traced = true;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  int deliver = 0;
  bool ended = false;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) break;
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
      ended = true;
      break;
    }
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      SyscallInfo info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
      if (when(pid, info)) {
        run.stopped = !cut_to || ::truncate(file.c_str(), *cut_to) == 0;
        ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
        break;
      }
    } else if (stop != SIGTRAP) {
      deliver = stop;  // a signal for the process, not a stop of the tracing's own
    }
  }
  if (!ended) {
    run.exit_code = wait_for(pid);
  } else {
    run.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  return run;
}

// The entry of the call that maps the file.
CutWhen when_mapped(const fs::path& file) {
  return [file](pid_t pid, const SyscallInfo& info) {
    return info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_mmap &&
           names(pid, info.entry.args[4], file);
  };
}

// The second time pages of the mapping are let go from its start: the first is the end
// of the check of the whole text, the second comes once the reading of the session
// passed its first mebibyte (a file shorter than the check's pieces of a few mebibytes).
CutWhen when_read_past_first_mebibyte(const fs::path& file) {
  struct State {
    bool mapping = false;
    std::uint64_t address = 0;
    int released = 0;
  };
  auto state = std::make_shared<State>();
  return [file, state](pid_t pid, const SyscallInfo& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_mmap &&
        names(pid, info.entry.args[4], file)) {
      state->mapping = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && state->mapping && state->address == 0) {
      state->address = static_cast<std::uint64_t>(info.exit.rval);
    } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_madvise && state->address != 0 &&
               info.entry.args[0] == state->address && info.entry.args[2] == MADV_DONTNEED) {
      return ++state->released == 2;
    }
    return false;
  };
}

TEST(JsonImportCutShort, FailsWithAnErrorAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<CutWhen(const fs::path&)> when;
    off_t cut_to;
  };
  const std::vector<Case> cases = {
      {"cut to nothing once mapped, before a page is read", when_mapped, 0},
      {"cut to a few bytes once mapped", when_mapped, 100},
      {"cut to half while the session is read from it", when_read_past_first_mebibyte, 1 << 20},
      {"cut to nothing while the session is read from it", when_read_past_first_mebibyte, 0},
  };
  const std::string json = session_json(std::size_t{3} << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.write(".claude/projects/-work/earlier.jsonl",
               fixture("claude-code/6c609864-5c1f-474a-9431-42f094aba6d9.jsonl"));
    home.write("cut.json", json);
    const auto before = testing::tree_snapshot(home.path() / ".claude");
    const fs::path file = home.path() / "cut.json";
    const TracedRun run = run_cutting(home, {"import", "claude", "cut.json"}, file, c.cut_to, c.when(file));
    if (!run.traced) GTEST_SKIP() << "this system lets no process trace its child";
    ASSERT_TRUE(run.stopped) << "the importing process never came to the moment of the cut";
    EXPECT_EQ(run.exit_code, 1) << home.read("stderr.txt");
    EXPECT_EQ(home.read("stderr.txt"), "Error: the file was cut short while it was being read\n");
    EXPECT_EQ(home.read("stdout.txt"), "");
    EXPECT_EQ(testing::tree_snapshot(home.path() / ".claude"), before);
  }
  // Left whole, the same file imports, stopped at the same moments.
  for (const auto& when : {when_mapped, when_read_past_first_mebibyte}) {
    TempHome home;
    home.write("whole.json", json);
    const fs::path file = home.path() / "whole.json";
    const TracedRun run = run_cutting(home, {"import", "claude", "whole.json"}, file, std::nullopt, when(file));
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.exit_code, 0) << home.read("stderr.txt");
    EXPECT_TRUE(home.read("stdout.txt").starts_with("Imported session into Claude Code: "))
        << home.read("stdout.txt");
  }
}

}  // namespace
}  // namespace trovane::e2e
