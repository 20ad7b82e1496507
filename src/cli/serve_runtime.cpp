// The runtime of `serve`: an Asio I/O context (sockets and timers) run by one worker
// thread per processor, the main thread waiting on them for good.
#include "cli/serve_runtime.hpp"

#include <boost/asio/io_context.hpp>

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/server_task.hpp"

namespace trovane::cli {

namespace asio = boost::asio;

Result<void> serve_on_runtime(const Registry& registry, std::uint16_t port, bool no_open,
                              const web::ServerOptions& options) {
  unsigned workers = std::thread::hardware_concurrency();
  if (workers == 0) workers = 1;

  asio::io_context context(static_cast<int>(workers));
  // The listener is bound before any worker runs, so a port in use ends `serve` here
  // with nothing printed.
  if (auto started = run_server(context, registry, port, no_open, options); !started) return started;

  std::vector<std::thread> threads;
  try {
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
      threads.emplace_back([&context] {
        // A handler that throws takes only its own request down; the worker goes on.
        for (;;) {
          try {
            context.run();
            return;
          } catch (const std::exception&) {
          }
        }
      });
  } catch (const std::system_error& e) {
    context.stop();
    for (std::thread& t : threads) t.join();
    return fail(Error::from_os(e.code()).context("Failed to start the runtime"));
  }
  // Serving never ends on its own: the accept loop always has work queued.
  for (std::thread& t : threads) t.join();
  return fail("the server stopped");
}

}  // namespace trovane::cli
