// The console side of `serve`: the start line once the port is bound, and the browser,
// opened on a worker so that a launcher that lingers never holds up serving.
#include "cli/server_task.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <string>

#include "platform/system.hpp"
#include "web/transport/server.hpp"

namespace trovane {

Result<void> run_server(boost::asio::io_context& context, const Registry& registry, std::uint16_t port,
                        bool no_open, const web::ServerOptions& options) {
  auto bound = web::start_server(context, port, registry, options);
  if (!bound) return fail(bound.error());
  std::string url = "http://127.0.0.1:" + std::to_string(*bound);
  std::string line = "trovane server started: " + url + "\n";
  // Whoever started us may be reading this line from a pipe: it goes out at once.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (!no_open) {
    boost::asio::post(context, [url] {
      if (auto opened = platform::open_browser(url); !opened) {
        std::string failure = "Failed to open browser: " + opened.error().message() + "\n";
        std::fwrite(failure.data(), 1, failure.size(), stderr);
        std::fflush(stderr);
      }
    });
  }
  return {};
}

}  // namespace trovane
