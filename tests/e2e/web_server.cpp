// Starts the server binary, reads its start line, and speaks plain HTTP/1.1 to it over
// loopback sockets.
#include "web_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "cli/serve_runtime.hpp"
#include "providers/all_providers.hpp"

namespace trovane::e2e {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only and so does not depend on the locale. The distance from 'A' to 'a' is
// 32.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

// Compares exactly. Parsing stores names in lower case, so callers must ask for "content-type",
// not "Content-Type". The first match wins; use all() for a header that can repeat.
std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

std::vector<std::string> HttpResponse::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (n == name) out.push_back(v);
  return out;
}

// Without a complete header block the result is a default HttpResponse. The status is read by
// position: in "HTTP/1.1 200 OK" the code takes up characters 9 to 11, hence the minimum of 12
// bytes.
HttpResponse parse_http_response(const std::string& bytes) {
  HttpResponse out;
  std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos || bytes.size() < 12) return out;
  out.status = std::stoi(bytes.substr(9, 3));
  std::size_t line = bytes.find("\r\n") + 2;
  // `end` is where the last header line stops, so that line is still read and `line` then moves to
  // end + 2, which ends the loop. With no headers at all, `line` starts there and nothing is read.
  while (line < end) {
    std::size_t next = bytes.find("\r\n", line);
    std::string h = bytes.substr(line, next - line);
    std::size_t colon = h.find(':');
    std::string value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers.emplace_back(lower(h.substr(0, colon)), value);
    line = next + 2;
  }
  // The body is whatever follows the blank line; Content-Length is not consulted.
  out.body = bytes.substr(end + 4);
  return out;
}

// Returns a connected descriptor that the caller must close, or -1.
int connect_local(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ServerProcess::ServerProcess(const TempHome& home, std::vector<std::pair<std::string, std::string>> env,
                             const fs::path& cwd, std::vector<std::string> args) {
  // Port 0 lets the system pick a free port, which launch() then learns from the start line.
  // Arguments given by the caller replace these defaults entirely.
  std::vector<std::string> argv_storage = {TROVANE_BINARY, "serve", "--port", "0", "--no-open"};
  if (!args.empty()) argv_storage = {TROVANE_BINARY, "serve"};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_storage, which must not change from here on. execv needs the
  // closing null pointer and returns only when it fails, in which case the child goes on to
  // _exit(127) in launch().
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  launch(home, cwd, env, [&] { execv(argv[0], argv.data()); });
}

// Runs the server in the forked child without exec, so that options can be handed over as an
// object. The descriptor limit is set in the child only, and 0 leaves it as it is.
ServerProcess::ServerProcess(const TempHome& home, const web::ServerOptions& options, unsigned descriptor_limit) {
  launch(home, {}, {}, [&] {
    if (descriptor_limit != 0) {
      rlimit limit{descriptor_limit, descriptor_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    auto served = cli::serve_on_runtime(default_registry(), 0, true, options);
    std::fprintf(stderr, "Error: %s\n", served ? "returned" : served.error().message().c_str());
  });
}

void ServerProcess::launch(const TempHome& home, const fs::path& cwd,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           const std::function<void()>& child) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string home_text = home.path().string();
  std::string dir = cwd.empty() ? home_text : cwd.string();
  // A child that does not exec would write out what this process still buffers.
  std::fflush(nullptr);

  // Everything up to _exit runs in the child. Its exit code tells where it stopped: 125 for the
  // descriptor limit, 126 for the working directory, 127 when `child` returned.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Close-on-exec does nothing for a child that never execs, so the pipe ends are closed by
    // hand.
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", home_text.c_str(), 1);
    // Applied after HOME, so an entry in `env` can override it.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    child();
    // _exit does not flush stdio, and it also skips the exit handlers inherited from the test
    // process.
    std::fflush(nullptr);
    _exit(127);
  }
  // While the parent holds a write end, its reads would never see end of file, and a child that
  // dies early would leave them waiting.
  close(out_pipe[1]);
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  // Draining stderr on a thread of its own keeps the server from blocking on a full pipe while a
  // test is busy elsewhere.
  err_reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(err_fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard guard(err_mutex_);
        err_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        return;
      }
    }
  });
  // The first line, read byte by byte so that nothing after it is taken.
  char c = 0;
  while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') start_line_ += c;
  close(out_pipe[0]);
  std::size_t colon = start_line_.rfind(':');
  if (colon != std::string::npos && start_line_.starts_with("trovane server started: http://127.0.0.1:"))
    port_ = static_cast<std::uint16_t>(std::stoi(start_line_.substr(colon + 1)));
}

// The order matters: the death of the child closes its end of the pipe, which lets the reader
// thread finish, and only then may the descriptor it reads from be closed.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (err_reader_.joinable()) err_reader_.join();
  if (err_fd_ >= 0) close(err_fd_);
}

std::string ServerProcess::err() const {
  // The reader thread may be appending, so a copy is made under the lock.
  std::lock_guard guard(err_mutex_);
  return err_;
}

bool ServerProcess::running() const {
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child has not exited.
  return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

std::string ServerProcess::raw(const std::string& bytes, int timeout_ms) const {
  int fd = connect_local(port_);
  if (fd < 0) return {};
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a SIGPIPE that
    // would end the test process. Reading goes on after a failed send, since an answer may already
    // have arrived.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string out;
  // One deadline covers the whole answer, so the remaining time is worked out anew for each poll.
  // On a timeout the bytes received so far are returned.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The target goes out exactly as given, so callers must encode it. Headers they pass take
// precedence over the defaults, whatever the case of their names.
HttpResponse ServerProcess::request(const std::string& method, const std::string& target,
                                    std::vector<std::pair<std::string, std::string>> headers,
                                    const std::string& body) const {
  auto has = [&](const std::string& name) {
    for (const auto& [n, v] : headers)
      if (lower(n) == name) return true;
    return false;
  };
  if (!has("host")) headers.emplace_back("host", "127.0.0.1:" + std::to_string(port_));
  // raw() reads until the server closes, so without this a kept-alive connection would hold each
  // request until the 20 second timeout.
  if (!has("connection")) headers.emplace_back("connection", "close");
  if (!body.empty() && !has("content-length")) headers.emplace_back("content-length", std::to_string(body.size()));
  std::string bytes = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [n, v] : headers) bytes += n + ": " + v + "\r\n";
  bytes += "\r\n" + body;
  return parse_http_response(raw(bytes, 20000));
}

}  // namespace trovane::e2e
