// The runtime of `serve`: an Asio I/O context (sockets and timers) run by one worker
// thread per processor. This is the only file of the command line that includes Asio.
#include "cli/serve_runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/server_task.hpp"

namespace trovane::cli {

namespace asio = boost::asio;

Result<void> serve_on_runtime(std::uint16_t port, bool no_open) {
  unsigned workers = std::thread::hardware_concurrency();
  if (workers == 0) workers = 1;

  asio::io_context context(static_cast<int>(workers));
  auto guard = asio::make_work_guard(context);
  std::vector<std::thread> threads;
  auto shut_down = [&] {
    guard.reset();
    context.stop();
    for (std::thread& t : threads) t.join();
  };
  try {
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&context] { context.run(); });
  } catch (const std::system_error& e) {
    shut_down();
    return fail(Error::from_os(e.code()).context("Failed to start the runtime"));
  }

  std::promise<Result<void>> done;
  std::future<Result<void>> outcome = done.get_future();
  asio::post(context, [&done, port, no_open] {
    try {
      done.set_value(run_server(port, no_open));
    } catch (const std::exception& e) {
      done.set_value(fail(e.what()));
    }
  });
  Result<void> result = outcome.get();
  shut_down();
  return result;
}

}  // namespace trovane::cli
