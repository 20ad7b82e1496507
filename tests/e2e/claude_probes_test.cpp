// The faults found by running the real agent beside trovane, each probed through the
// real binary: huge files without line feeds, export targets that must not be
// replaced, escape sequences in titles, an agent appending during a rename, an
// interrupted import, a named pipe as import file and output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "providers/claude/project_folder.hpp"

namespace trovane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kFolder = ".claude/projects/-w";

std::string session_lines(const std::string& title) {
  return std::string(R"({"type":"custom-title","customTitle":")") + title + R"(","sessionId":")" + kId + "\"}\n" +
         R"({"type":"user","cwd":"/w","sessionId":")" + kId +
         R"(","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"hello"}})"
         "\n";
}

fs::path session_path(const TempHome& home) {
  return home.path() / kFolder / (std::string(kId) + ".jsonl");
}

// Starts trovane with HOME and the working folder at `home`, standard output to
// `out_path`, standard error to a file beside it, optionally as another user.
pid_t start(const TempHome& home, const std::vector<std::string>& args, const std::string& out_path,
            std::optional<uid_t> as_user = std::nullopt) {
  return spawn(home, Launch{args, as_user, std::nullopt, out_path, {}});
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of `bytes` zero bytes that takes no disk: no line feed anywhere.
void sparse_file(const fs::path& path, off_t bytes) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, bytes), 0);
  ::close(fd);
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// A session file of 1 GB without a line feed (a crash can leave one) is left out of
// the listing, and every other session still lists, finds, exports and imports.
TEST(ClaudeProbes, AGigabyteWithoutLineFeedsTakesNothingDown) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("Good one"));
  sparse_file(home.path() / kFolder / "broken.jsonl", off_t{1} << 30);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string in_out;
    std::string err;
  };
  const Case cases[] = {
      {{"list", "--all"}, 0, std::string("  ") + kId + " | Good one | /w\n", ""},
      {{"find", "-p", "claude"}, 0, "Total: 1 sessions found", ""},
      {{"export", "claude", kId, "-o", "e"}, 0, "Exported to e.vintu and e.json", ""},
      {{"export", "claude", "broken"}, 1, "", "Error: Session not found: broken\n"},
      {{"import", "claude", kId}, 0, "Imported session into Claude Code: ", ""},
  };
  for (const Case& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    RunResult r = home.run(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
}

// Export targets: a read-only earlier export, a folder, a name the system refuses and
// a dangling link; and a link to /dev/null, which is written in place.
TEST(ClaudeProbes, ExportTargetsAreCheckedBeforeAnythingIsWritten) {
  const std::string long_name(300, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const TempHome&)> setup;
    int exit_code;
    std::string err;
    std::function<void(const TempHome&)> check;
  };
  const Case cases[] = {
      {"a folder",
       {"export", "claude", kId, "-o", "d"},
       [](const TempHome& h) { fs::create_directory(h.path() / "d.vintu"); },
       1,
       "Error: Failed to create vintu file: d.vintu: Is a directory (os error 21)\n",
       [](const TempHome& h) { EXPECT_FALSE(fs::exists(h.path() / "d.json")); }},
      {"a name the system refuses",
       {"export", "claude", kId, "-o", long_name, "-f", "json"},
       [](const TempHome&) {},
       1,
       "Error: File name too long (os error 36)\n",
       nullptr},
      {"a dangling link is written through",
       {"export", "claude", kId, "-o", "link", "-f", "vintu"},
       [](const TempHome& h) {
         fs::create_symlink("kept/real.vintu", h.path() / "link.vintu");
         fs::create_directory(h.path() / "kept");
       },
       0,
       "",
       [](const TempHome& h) {
         EXPECT_TRUE(fs::is_symlink(h.path() / "link.vintu"));
         EXPECT_NE(read_all(h.path() / "kept/real.vintu").find("\"type\":\"meta\""), std::string::npos);
       }},
      {"a link to /dev/null",
       {"export", "claude", kId, "-o", "null"},
       [](const TempHome& h) {
         fs::create_symlink("/dev/null", h.path() / "null.vintu");
         fs::create_symlink("/dev/null", h.path() / "null.json");
       },
       0,
       "",
       [](const TempHome& h) {
         EXPECT_TRUE(fs::is_symlink(h.path() / "null.vintu"));
         EXPECT_TRUE(fs::is_symlink(h.path() / "null.json"));
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("T"));
    c.setup(home);
    RunResult r = home.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.check) c.check(home);
  }
}

// A read-only earlier export stays as it is, for an ordinary user (the superuser may
// write anything, so the run drops to another user when the test runs as root).
TEST(ClaudeProbes, AReadOnlyEarlierExportIsNotReplaced) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("T"));
  home.write("old.vintu", "earlier export\n");
  ::chmod((home.path() / "old.vintu").c_str(), 0444);
  std::optional<uid_t> user;
  if (::geteuid() == 0) {
    user = 65534;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) ::lchown(e.path().c_str(), 65534, 65534);
    ::chown(home.path().c_str(), 65534, 65534);
  }
  const pid_t pid = start(home, {"export", "claude", kId, "-o", "old"}, (home.path() / "out.txt").string(), user);
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(read_all(home.path() / "stderr.txt"),
            "Error: Failed to create vintu file: old.vintu: Permission denied (os error 13)\n");
  EXPECT_EQ(home.read("old.vintu"), "earlier export\n");
  EXPECT_FALSE(fs::exists(home.path() / "old.json"));
}

// The same check guards every file replaced through a rename: a session file the user
// made read-only is not rewritten.
TEST(ClaudeProbes, AReadOnlySessionFileIsNotRenamed) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("Kept"));
  ::chmod(session_path(home).c_str(), 0444);
  std::optional<uid_t> user;
  if (::geteuid() == 0) {
    user = 65534;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) ::lchown(e.path().c_str(), 65534, 65534);
    ::chown(home.path().c_str(), 65534, 65534);
  }
  const pid_t pid = start(home, {"rename", "claude", kId, "New"}, (home.path() / "out.txt").string(), user);
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(read_all(home.path() / "stderr.txt"), "Error: Permission denied (os error 13)\n");
  EXPECT_EQ(read_all(session_path(home)), session_lines("Kept"));
  EXPECT_EQ(entries(home.path() / kFolder), std::vector<std::string>{std::string(kId) + ".jsonl"});
}

TEST(ClaudeProbes, ATitleWithEscapeAndBellPrintsHarmlessly) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"),
             session_lines(R"(\u001b]0;owned\u0007\u001b[2JTitle\tend)"));
  RunResult r = home.run({"list", "--all"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2JTitle end"), std::string::npos) << r.out;
  // The stored title and the export keep the text as it is.
  ASSERT_EQ(home.run({"export", "claude", kId, "-o", "t", "-f", "json"}).exit_code, 0);
  EXPECT_NE(home.read("t.json").find(R"(\u001b]0;owned\u0007)"), std::string::npos);
}

// Stands in for Claude Code writing to a session: a progress record at a time, each
// appended the way the agent does it (open, append, close), until stopped.
class AppendingAgent {
 public:
  explicit AppendingAgent(fs::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
  ~AppendingAgent() { stop(); }
  // Stops it; how many lines it appended.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return appended_;
  }
  static std::string line(int n) { return "{\"type\":\"progress\",\"n\":" + std::to_string(n) + "}\n"; }
  // Every line it appended is in `text` exactly once.
  void expect_each_line_once_in(const std::string& text) const {
    for (int n = 0; n < appended_; ++n) {
      const std::size_t at = text.find(line(n));
      EXPECT_NE(at, std::string::npos) << "line " << n << " of " << appended_ << " lost";
      if (at != std::string::npos) {
        EXPECT_EQ(text.find(line(n), at + 1), std::string::npos) << "line " << n << " written twice";
      }
    }
    EXPECT_GT(appended_, 0);
  }

 private:
  void run() {
    while (!stop_) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND);
      const std::string text = line(appended_);
      if (fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) ++appended_;
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  fs::path file_;
  std::atomic<bool> stop_{false};
  std::atomic<int> appended_{0};
  std::thread thread_;
};

// The agent appends while renames run: no appended line may be lost or doubled. Each
// rename either replaces the file with every line it held or gives up and leaves it.
TEST(ClaudeProbes, AnAgentAppendingWhileRenamesRunLosesNothing) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("Start"));
  AppendingAgent agent(session_path(home));
  int renamed = 0;
  for (int i = 0; i < 8; ++i) {
    RunResult r = home.run({"rename", "claude", kId, "Title " + std::to_string(i)});
    if (r.exit_code == 0) {
      ++renamed;
    } else {
      EXPECT_NE(r.err.find("kept changing while it was renamed"), std::string::npos) << r.err;
    }
  }
  agent.stop();
  agent.expect_each_line_once_in(read_all(session_path(home)));
  RecordProperty("renames_that_succeeded", renamed);
}

// Several renames at once (copies of trovane, or the server's threads) while the agent
// appends: they take turns on the file, so none replaces a file another is still
// carrying lines into, and the title is the last one's.
TEST(ClaudeProbes, RenamesSideBySideWithAnAgentLoseNothing) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("Start"));
  AppendingAgent agent(session_path(home));
  std::vector<std::string> titles;
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> renames;
    for (int k = 0; k < 4; ++k) {
      titles.push_back("Title " + std::to_string(round) + "-" + std::to_string(k));
      const std::string out = (home.path() / ("out-" + std::to_string(titles.size()))).string();
      renames.push_back(start(home, {"rename", "claude", kId, titles.back()}, out));
    }
    for (const pid_t pid : renames) EXPECT_EQ(wait_for(pid), 0);
  }
  agent.stop();
  const std::string text = read_all(session_path(home));
  agent.expect_each_line_once_in(text);
  const std::size_t title = text.find("{\"customTitle\":\"Title 2-");
  EXPECT_NE(title, std::string::npos) << text.substr(0, 300);
  EXPECT_EQ(text.find("\"customTitle\":\"Start\""), std::string::npos);
}

// SIGTERM while a 200 MB import is being written: no hidden temporary file (holding
// the conversation) and no side folder without its session file stays behind.
TEST(ClaudeProbes, SigtermDuringALargeImportLeavesNothingBehind) {
  TempHome home;
  {
    std::ofstream out(home.path() / "big.vintu", std::ios::binary);
    out << R"({"_trovane":{"converted_at":"2025-01-01T00:00:00Z","converted_from":"codex","source_provider":"codex","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"},"session":{"id":"s","title":"Big"},"type":"meta"})"
        << "\n";
    const std::string text(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) {
      out << R"({"content":{"blocks":[{"text":")" << text
          << R"(","type":"text"}]},"id":"m","metadata":null,"parent_id":null,"role":"user","timestamp":"2025-01-01T00:00:00+00:00","turn_index":null,"type":"message"})"
          << "\n";
    }
  }
  fs::create_directories(home.path() / "target");
  const fs::path folder =
      home.path() / ".claude/projects" / claude::project_folder_name((home.path() / "target").string());
  const pid_t pid = start(home, {"import", "claude", "big.vintu", "-t", (home.path() / "target").string()},
                          (home.path() / "out.txt").string());
  // Wait for the temporary session file to appear, then interrupt.
  bool seen = false;
  for (int i = 0; i < 60000 && !seen; ++i) {
    for (const std::string& name : entries(folder)) seen = seen || name.find(".tmp-") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the import never started writing";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for(pid), 128 + SIGTERM) << read_all(home.path() / "stderr.txt");
  EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

// A named pipe called "x.vintu" imports: the reader reads forward only.
TEST(ClaudeProbes, ANamedPipeImports) {
  TempHome home;
  fs::create_directories(home.path() / "target");
  ASSERT_EQ(::mkfifo((home.path() / "x.vintu").c_str(), 0600), 0);
  const std::string content =
      R"({"_trovane":{"converted_at":"2025-01-01T00:00:00Z","converted_from":"codex","source_provider":"codex","source_session_id":"s","trovane_version":"0.1.4","version":"1.0"},"session":{"id":"s","title":"Piped"},"type":"meta"})"
      "\n"
      R"({"content":{"blocks":[{"text":"through a pipe","type":"text"}]},"id":"m","metadata":null,"parent_id":null,"role":"user","timestamp":"2025-01-01T00:00:00+00:00","turn_index":null,"type":"message"})"
      "\n";
  std::thread writer([&] {
    std::ofstream pipe(home.path() / "x.vintu", std::ios::binary);  // waits for the reader
    pipe << content;
  });
  RunResult r = home.run({"import", "claude", "x.vintu", "-t", (home.path() / "target").string()});
  writer.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Imported session into Claude Code: ")) << r.out;
  EXPECT_NE(home.run({"list", "--all"}).out.find("| Piped |"), std::string::npos);
}

// Output that cannot be written is a failure, not a success.
TEST(ClaudeProbes, OutputToAFullDeviceFails) {
  TempHome home;
  home.write(fs::path(kFolder) / (std::string(kId) + ".jsonl"), session_lines("T"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "--all"}, std::vector<std::string>{"--version"}}) {
    const pid_t pid = start(home, args, "/dev/full");
    EXPECT_EQ(wait_for(pid), 1) << args.front();
    EXPECT_EQ(read_all(home.path() / "stderr.txt"),
              "Error: Failed to write to standard output: No space left on device (os error 28)\n");
  }
}

TEST(ClaudeProbes, FlagsTakeNoValue) {
  TempHome home;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--all=true"},
                                               {"list", "--all="},
                                               {"list", "--all=false"},
                                               {"switch", "--claude2codex="}}) {
    RunResult r = home.run(args);
    EXPECT_EQ(r.exit_code, 2) << args[1];
    EXPECT_TRUE(r.err.starts_with("error: unexpected value '")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace trovane::e2e
