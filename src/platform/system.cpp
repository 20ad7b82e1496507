// POSIX forms of the platform services: profile folder, current directory, canonical
// paths, child processes without a shell, the browser launcher, UUIDs and the clock.
#include "platform/system.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/text.hpp"

extern char** environ;

namespace trovane::platform {

namespace {

// Starts `program` with stdin from /dev/null, stdout to `stdout_fd` (or /dev/null when
// it is -1) and stderr to /dev/null. Every other descriptor of ours is close-on-exec.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                    const std::optional<fs::path>& cwd, int stdout_fd) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fail(Error::from_os(rc));
  // Standard output first, in case our pipe happens to sit on descriptor 0 or 2.
  int rc = stdout_fd >= 0 ? posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1)
                          : posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0 && cwd) rc = posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // One message, not a cause chain: callers that show only the outermost message (the
  // web server's "Failed to open browser: {}") still say why.
  if (rc != 0) {
    return fail(fmt::format("Failed to start {}: {}", program, Error::from_os(rc).message()));
  }
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::from_os(errno));
  }
  return status;
}

Result<void> check_status(const std::string& program, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) {
    return fail(fmt::format("{} was ended by signal {}", program, WTERMSIG(status)));
  }
  return fail(fmt::format("{} exited with status {}", program, WEXITSTATUS(status)));
}

}  // namespace

namespace {

struct Finished {
  std::string out;
  int status = 0;  // as waitpid gave it
};

// Starts the child with its stdout on a pipe, reads the pipe to its end, and collects
// the child, so that none is left behind whatever happens.
Result<Finished> run_to_end(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<fs::path>& cwd) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(Error::from_os(errno));
  Result<pid_t> pid = spawn(program, args, cwd, pipe_fds[1]);
  close(pipe_fds[1]);
  if (!pid) {
    close(pipe_fds[0]);
    return fail(std::move(pid.error()));
  }
  Finished done;
  int read_error = 0;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      done.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      read_error = errno;
      break;
    }
  }
  close(pipe_fds[0]);  // a child still writing now gets EPIPE and ends
  Result<int> status = wait_for(*pid);
  if (!status) return fail(std::move(status.error()));
  if (read_error != 0) return fail(Error::from_os(read_error));
  done.status = *status;
  return done;
}

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  const std::optional<fs::path>& cwd) {
  Result<Finished> done = run_to_end(program, args, cwd);
  if (!done) return fail(std::move(done.error()));
  ProcessOutput result;
  result.out = std::move(done->out);
  result.exit_code = WIFEXITED(done->status) ? WEXITSTATUS(done->status) : -1;
  return result;
}

Result<std::string> run_capture(const std::string& program, const std::vector<std::string>& args,
                                const std::optional<fs::path>& cwd) {
  Result<Finished> done = run_to_end(program, args, cwd);
  if (!done) return fail(std::move(done.error()));
  if (auto ok = check_status(program, done->status); !ok) return fail(std::move(ok.error()));
  return std::move(done->out);
}

Result<void> open_browser(const std::string& url) {
  const std::string launcher = "xdg-open";
  // The launcher's output is not wanted: a browser it starts in the foreground would
  // otherwise hold a pipe of ours open for as long as it runs.
  Result<pid_t> pid = spawn(launcher, {url}, std::nullopt, -1);
  if (!pid) return fail(std::move(pid.error()));
  // Launchers hand the URL over and end at once. One that keeps running (a browser in
  // its foreground) is left to run; a thread of its own collects it when it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(*pid, &status, WNOHANG);
    if (done == *pid) return check_status(launcher, status);
    if (done < 0 && errno != EINTR) return fail(Error::from_os(errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  try {
    std::thread([child = *pid] { (void)wait_for(child); }).detach();
  } catch (...) {
    (void)wait_for(*pid);
  }
  return {};
}

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

Result<fs::path> current_dir() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return fail(Error::from_os(ec));
  return dir;
}

std::string path_text(const fs::path& path) {
  return text::lossy_utf8(path.native());
}

Result<fs::path> canonicalize(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return fail(Error::from_os(ec));
  return out;
}

namespace {

// The generator of one thread, seeded once from the OS's random source: drawing every
// id from the OS cost a system call (and a new generator) per id, which an import of a
// long session pays for every record. Should the OS source fail (practically never),
// the clock and the thread's own address seed it instead, so ids stay well-formed and
// still differ between threads.
std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator = [] {
    std::array<std::uint32_t, 8> words{};
    try {
      std::random_device device;
      for (auto& w : words) w = device();
    } catch (...) {
      const auto nanos = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&words));
      const auto wall = static_cast<std::uint64_t>(now_utc().nanos);
      words = {static_cast<std::uint32_t>(nanos),
               static_cast<std::uint32_t>(nanos >> 32),
               static_cast<std::uint32_t>(place),
               static_cast<std::uint32_t>(place >> 32),
               static_cast<std::uint32_t>(wall),
               static_cast<std::uint32_t>(::getpid()),
               static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())),
               0x9e3779b9u};
    }
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
  }();
  return generator;
}

}  // namespace

std::string uuid_v4() {
  std::mt19937_64& generate = thread_generator();
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t word = generate();
    for (std::size_t i = 0; i < 8; ++i) bytes[half * 8 + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // the hyphens stand already
    out[at++] = kHex[bytes[i] >> 4];
    out[at++] = kHex[bytes[i] & 0x0F];
  }
  return out;
}

DateTime now_utc() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

}  // namespace trovane::platform
