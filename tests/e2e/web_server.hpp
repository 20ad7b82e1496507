// A running `trovane serve --port 0 --no-open` under a temporary HOME (or the same
// server run in a forked child with its waits and limits set), the port read from its
// start line, and a small HTTP/1.1 client that talks to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "web/transport/server.hpp"

namespace trovane::e2e {

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
};

// Splits one whole answer (status line, headers, the rest as body).
HttpResponse parse_http_response(const std::string& bytes);

class ServerProcess {
 public:
  // `env` entries are set in the child on top of HOME; `cwd` defaults to HOME.
  explicit ServerProcess(const TempHome& home, std::vector<std::pair<std::string, std::string>> env = {},
                         const std::filesystem::path& cwd = {}, std::vector<std::string> args = {});
  // `serve --port 0 --no-open`'s runtime with `options`, in a forked child of this
  // process whose descriptor limit is `descriptor_limit` when that is not 0.
  ServerProcess(const TempHome& home, const web::ServerOptions& options, unsigned descriptor_limit = 0);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& start_line() const { return start_line_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What the server wrote to standard error so far.
  std::string err() const;
  bool running() const;

  // One request on a fresh connection ("host" and "connection: close" are added unless
  // given, "content-length" when there is a body); the answer read to the end.
  HttpResponse request(const std::string& method, const std::string& target,
                       std::vector<std::pair<std::string, std::string>> headers = {},
                       const std::string& body = {}) const;
  // Bytes sent as they are on a fresh connection; everything until the server closes
  // (or `timeout_ms` passes) is returned.
  std::string raw(const std::string& bytes, int timeout_ms = 5000) const;

 private:
  // Forks; the child runs `child` in HOME's folder (or `cwd`) with its standard output
  // and error going to pipes, and must not return.
  void launch(const TempHome& home, const std::filesystem::path& cwd,
              const std::vector<std::pair<std::string, std::string>>& env, const std::function<void()>& child);

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string start_line_;
  int err_fd_ = -1;
  mutable std::mutex err_mutex_;
  std::string err_;
  std::thread err_reader_;
};

// A connected socket to 127.0.0.1:port, or -1.
int connect_local(std::uint16_t port);

}  // namespace trovane::e2e
