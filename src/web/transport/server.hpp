// Starting the loopback HTTP server on a running I/O context: the listener, the accept
// loop, one asynchronous connection per client and the threads that run store work.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "operations/registry.hpp"
#include "platform/error.hpp"

namespace boost::asio {
class io_context;
}

namespace trovane::web {

// How long the server waits on a client, and how much it takes on at once. The
// defaults are what `serve` runs with; tests shorten the waits.
struct ServerOptions {
  // A request's line and headers must be in within this time: counted from the
  // connection's start for its first request, from the first byte for later ones.
  std::chrono::milliseconds head_time{30'000};
  // A body may make no progress for this long, and an answer must be taken within it.
  std::chrono::milliseconds stall_time{60'000};
  // A kept-alive connection may wait this long for its next request.
  std::chrono::milliseconds idle_time{75'000};
  // Past this many open connections the ones waiting longest for a request are closed
  // as new ones arrive; 0: three quarters of the descriptor limit.
  std::size_t max_connections = 0;
  // Threads that run the handlers touching the agents' stores; 0: one per processor.
  std::size_t store_threads = 0;
};

// Binds 127.0.0.1:{port} (0: a free port the system picks), builds the application for
// the port bound and the agents of `registry` (which must outlive the server) and starts
// accepting on `context`, whose threads then serve. Returns the port bound, or the bind
// error unchanged.
Result<std::uint16_t> start_server(boost::asio::io_context& context, std::uint16_t port, const Registry& registry,
                                   const ServerOptions& options = {});

}  // namespace trovane::web
