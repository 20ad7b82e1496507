// Tests of the platform services: profile folder, paths, the child-process runner and
// browser launcher (with stand-in programs on PATH), UUIDs and the clock.
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.hpp"

namespace trovane::platform {
namespace {

using TempFolder = trovane::testing::TempDir;

// Sets an environment variable for one scope and puts the old value back.
struct ScopedEnv {
  std::string name;
  // Empty when the variable was not set at all, which is kept apart from being set to an empty
  // string.
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* v = std::getenv(name.c_str())) old = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Nested scopes on one variable unwind in reverse order, so the outermost one puts back the
  // value from before the test.
  ~ScopedEnv() {
    if (old) {
      setenv(name.c_str(), old->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

void write_script(const fs::path& path, const std::string& body) {
  // The temporary stream is closed at the end of this statement. That matters because Linux
  // refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// With WNOHANG, waitpid gives 0 for a child still running and a pid for one that ended
// uncollected; ECHILD means there is neither. The question covers the whole process, so a child
// left by an earlier test counts too.
bool no_children_left() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(HomeDir, ComesFromHomeElseThePasswordDatabase) {
  {
    ScopedEnv home("HOME", "/some/where");
    EXPECT_EQ(home_dir(), fs::path("/some/where"));
  }
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // An empty HOME is treated like a missing one, so home_dir falls through to the password
  // database.
  ScopedEnv home("HOME", "");
  EXPECT_EQ(home_dir(), fs::path(entry->pw_dir));
}

TEST(Paths, CurrentDirTextAndCanonicalForm) {
  ASSERT_TRUE(current_dir().has_value());
  EXPECT_EQ(*current_dir(), fs::current_path());
  // The literal is split because a hex escape takes in every hex digit after it: without the
  // break, b would become part of \xFF.
  EXPECT_EQ(path_text(fs::path("/tmp/caf\u00e9/a\xFF"
                               "b")),
            "/tmp/caf\u00e9/a\uFFFDb");

  TempFolder tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  // The link is resolved before the ".." applies: link leads to real, ".." to its parent, and the
  // second link to real again.
  const auto canonical = canonicalize(tmp.path() / "link" / ".." / "link");
  ASSERT_TRUE(canonical.has_value()) << canonical.error().render();
  // The temporary folder may itself lie behind a link, so its path is made canonical before
  // comparing.
  EXPECT_EQ(*canonical, fs::canonical(tmp.path()) / "real");

  const auto missing = canonicalize(tmp.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(), "No such file or directory (os error 2)");
}

TEST(RunCapture, RunsWithoutAShellAndCapturesStdoutOnly) {
  // printf repeats its format for each further argument, so the output shows where arguments begin
  // and end: "a b;c" arrives whole and $HOME unexpanded.
  const auto out = run_capture("printf", {"%s|", "a b;c", "$HOME"});
  ASSERT_TRUE(out.has_value()) << out.error().render();
  EXPECT_EQ(*out, "a b;c|$HOME|");

  const auto mixed = run_capture("sh", {"-c", "echo err >&2; echo out"});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(*mixed, "out\n");

  // Standard input is closed, so a program reading it ends at once.
  const auto cat = run_capture("cat", {});
  ASSERT_TRUE(cat.has_value());
  EXPECT_EQ(*cat, "");

  // Output larger than a pipe's buffer is read while the child runs.
  const auto big = run_capture("head", {"-c", "1000000", "/dev/zero"});
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), 1'000'000u);
  EXPECT_TRUE(no_children_left());
}

TEST(RunCapture, RunsInTheGivenFolder) {
  TempFolder tmp;
  const auto out = run_capture("pwd", {"-P"}, tmp.path());
  ASSERT_TRUE(out.has_value()) << out.error().render();
  EXPECT_EQ(*out, fs::canonical(tmp.path()).native() + "\n");

  // The change of folder happens as part of the spawn, so a missing folder is reported as a
  // failure to start the program, with the same OS text as a missing program.
  const auto missing = run_capture("pwd", {}, tmp.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(), "Failed to start pwd: No such file or directory (os error 2)");
  EXPECT_TRUE(no_children_left());
}

TEST(RunCapture, FailuresAreErrorsAndLeaveNoChild) {
  struct Row {
    std::string program;
    std::vector<std::string> args;
    std::string error;
  };
  // The first two rows start and are turned into errors by check_status, with the "partial" output
  // dropped; the last one already fails in spawn.
  const Row rows[] = {
      {"sh", {"-c", "echo partial; exit 3"}, "sh exited with status 3"},
      {"sh", {"-c", "kill -9 $$"}, "sh was ended by signal 9"},
      {"trovane-no-such-program",
       {},
       "Failed to start trovane-no-such-program: No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    const auto out = run_capture(row.program, row.args);
    ASSERT_FALSE(out.has_value()) << row.error;
    EXPECT_EQ(out.error().render(), row.error);
  }
  EXPECT_TRUE(no_children_left());
}

TEST(RunProcess, OnlyAStartFailureIsAnError) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  // Unlike run_capture, a bad ending keeps the output and is told through exit_code: 128 is passed
  // on as it is, while a signal leaves no exit status and gives -1.
  const Row rows[] = {
      {{"-c", "printf ok"}, "ok", 0},
      {{"-c", "printf partial; exit 128"}, "partial", 128},
      {{"-c", "kill -9 $$"}, "", -1},
  };
  for (const auto& row : rows) {
    const auto run = run_process("sh", row.args);
    ASSERT_TRUE(run.has_value()) << run.error().render();
    EXPECT_EQ(run->out, row.out);
    EXPECT_EQ(run->exit_code, row.exit_code);
    EXPECT_EQ(run->success(), row.exit_code == 0);
  }
  const auto missing = run_process("trovane-no-such-program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(),
            "Failed to start trovane-no-such-program: No such file or directory (os error 2)");
  EXPECT_TRUE(no_children_left());
}

TEST(OpenBrowser, HandsTheUrlToTheLauncher) {
  TempFolder tmp;
  const fs::path record = tmp.path() / "args";
  // Writes one argument per line, so the first line equals the URL only if it arrived as a single
  // argument.
  write_script(tmp.path() / "xdg-open", "printf '%s\\n' \"$@\" > '" + record.native() + "'");
  ScopedEnv path("PATH", tmp.path().native() + ":" + std::getenv("PATH"));

  // A shell would split the command at & and run $(x); the URL has to arrive with both untouched.
  const auto opened = open_browser("http://127.0.0.1:3737/?a=1&b=$(x)");
  ASSERT_TRUE(opened.has_value()) << opened.error().render();
  // The record can be read at once: open_browser returns for a quick launcher only after
  // collecting it.
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "http://127.0.0.1:3737/?a=1&b=$(x)");
  EXPECT_TRUE(no_children_left());
}

TEST(OpenBrowser, ReportsALauncherFailure) {
  TempFolder tmp;
  write_script(tmp.path() / "xdg-open", "exit 4");
  // The script's folder alone is enough here, since exit is built into the shell and /bin/sh is
  // named by its full path.
  ScopedEnv path("PATH", tmp.path().native());
  const auto opened = open_browser("http://127.0.0.1:1/");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().render(), "xdg-open exited with status 4");

  ScopedEnv empty("PATH", (tmp.path() / "none").native());
  const auto missing = open_browser("http://127.0.0.1:1/");
  ASSERT_FALSE(missing.has_value());
  // Checks message() and not render(), because callers that show just the outermost message must
  // still see the reason.
  EXPECT_EQ(missing.error().message(), "Failed to start xdg-open: No such file or directory (os error 2)");
}

TEST(OpenBrowser, DoesNotWaitForALauncherThatKeepsRunning) {
  TempFolder tmp;
  // exec replaces the shell, so the sleep is the very process open_browser polls. Its 5 seconds
  // outlast the 3-second deadline, after which the call reports success and a detached thread
  // collects the child.
  write_script(tmp.path() / "xdg-open", "exec sleep 5");
  ScopedEnv path("PATH", tmp.path().native() + ":" + std::getenv("PATH"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(open_browser("http://127.0.0.1:1/").has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// 8-4-4-4-12 lower-case hex digits, version 4, variant 10xx.
bool is_uuid_v4(const std::string& id) {
  // Checked first, so that the fixed positions 14 and 19 below are within the string.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Position 14 is the high half of byte 6, and position 19 that of byte 8, where uuid_v4 forces
  // the top two bits to 10: 0x00 becomes 0x80 and 0xFF becomes 0xBF, so the digit lies between 8
  // and b.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(Uuid, IsVersionFourLowerCaseAndFresh) {
  // Well formed, but with version digit 1 at position 14.
  EXPECT_FALSE(is_uuid_v4("123e4567-e89b-12d3-a456-426614174000"));  // the check itself bites
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuid_v4();
    ASSERT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Each thread draws from a generator of its own: threads that started together must
// still not repeat one another's ids (as they would with one seed shared by all).
TEST(Uuid, ThreadsDrawDifferentIds) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Sized before the threads start and never resized, so each thread appends to its own inner
  // vector without a lock.
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop changes it while earlier threads are still running.
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(uuid_v4());
    });
  }
  // All threads must have ended before their results are read.
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const auto& ids : drawn) {
    for (const auto& id : ids) {
      ASSERT_TRUE(is_uuid_v4(id)) << id;
      seen.insert(id);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Clock, NowIsTheSystemUtcTimeWithNanoseconds) {
  using namespace std::chrono;
  // Readings taken on both sides bracket the tested one; equality is allowed because the clock may
  // not advance between calls.
  const auto before = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const DateTime now = now_utc();
  const auto after = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LT(now.nanos, 1'000'000'000u);
  // Widened to 64 bits before multiplying: 2 seconds and 5 nanoseconds become 2,000,000,005.
  const auto at = static_cast<std::int64_t>(now.seconds) * 1'000'000'000 + now.nanos;
  EXPECT_LE(before, at);
  EXPECT_LE(at, after);
}

}  // namespace
}  // namespace trovane::platform
