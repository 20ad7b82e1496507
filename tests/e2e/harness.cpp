// Child-process driver of the end-to-end tests.
#include "harness.hpp"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli/console.hpp"

namespace trovane::e2e {

namespace fs = std::filesystem;

// A missing file gives an empty string instead of an error, so a wrong name shows up only in the
// checks that use the text.
std::string fixture(const fs::path& relative) {
  std::ifstream in(fs::path(TROVANE_FIXTURES_DIR) / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string as_listed(const std::string& text) {
  return cli::shorten_for_console(text);
}

namespace {

// Puts the binary in a temporary folder that other users can enter, for launches under another
// user id.
class SharedBinary {
 public:
  SharedBinary() {
    // mkdtemp writes the final name over the X characters, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "trovane-bin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // mkdtemp creates the folder with access for its owner only; another user could not reach the
    // binary inside.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    path_ = (dir_ / "trovane").string();
    std::error_code ec;
    // A hard link avoids copying but cannot cross file systems, so a copy is the fallback.
    fs::create_hard_link(TROVANE_BINARY, path_, ec);
    if (ec) fs::copy_file(TROVANE_BINARY, path_);
  }
  ~SharedBinary() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

}  // namespace

const std::string& binary_for_any_user() {
  // Created on the first call and removed at normal program exit; the returned reference stays
  // valid until then.
  static const SharedBinary binary;
  return binary.path();
}

void TempHome::write(const fs::path& relative, const std::string& content) const {
  fs::path target = path() / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
}

// A missing file reads as empty; check existence separately where it matters.
std::string TempHome::read(const fs::path& relative) const {
  std::ifstream in(path() / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
// Reads until end of file, retrying interrupted reads, and closes the descriptor.
std::string drain(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return data;
}
}  // namespace

RunResult TempHome::run(const std::vector<std::string>& args, const fs::path& cwd) const {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::string home = path().string();
  std::string dir = cwd.empty() ? home : cwd.string();
  std::vector<std::string> argv_storage;
  argv_storage.push_back(TROVANE_BINARY);
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // These pointers refer into argv_storage, which must not change from here until execv.
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", home.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds a write end open, drain never sees end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  // Both pipes are drained at once. Read one after the other, a child filling the error pipe would
  // block, never close its output, and hang the test.
  std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
  result.out = drain(out_pipe[0]);
  err_reader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Returns without waiting, so the caller must collect the child, for instance with wait_for.
// Children running at once need their own output files, as the default names are shared. Exit
// codes 123 to 127 tell which preparation step failed.
pid_t spawn(const TempHome& home, const Launch& launch) {
  std::vector<std::string> words{launch.user ? binary_for_any_user() : std::string(TROVANE_BINARY)};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string out_path = (launch.out.empty() ? home.path() / "stdout.txt" : launch.out).string();
  const std::string err_path = (launch.err.empty() ? home.path() / "stderr.txt" : launch.err).string();
  const std::string home_text = home.path().string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (launch.file_size_limit) {
      // Ignored, a write past the limit fails with EFBIG instead of ending the process.
      std::signal(SIGXFSZ, SIG_IGN);
      // Setting the hard limit too keeps an unprivileged child from raising it; both limit and
      // ignored signal survive execv.
      const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    // Group first: after giving up the user id, the process may no longer change its group.
    if (launch.user && (::setgid(*launch.user) != 0 || ::setuid(*launch.user) != 0)) ::_exit(125);
    if (::chdir(home_text.c_str()) != 0) ::_exit(126);
    ::setenv("HOME", home_text.c_str(), 1);
    // The child stops before execv, so the tracing parent can take control before the program's
    // first instruction.
    if (launch.traced) {
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(123);
      ::raise(SIGSTOP);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Same mapping as in run: a child ended by SIGTERM (15) gives 143.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace trovane::e2e
