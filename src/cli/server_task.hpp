// The web server task that `serve` runs on the multi-threaded runtime: binds the
// loopback port, prints the start line, opens the browser and leaves serving running.
#pragma once

#include <cstdint>

#include "platform/error.hpp"
#include "web/transport/server.hpp"

namespace boost::asio {
class io_context;
}

namespace trovane {

// Starts serving on `context` (whose threads then run it for good) and returns once
// the start line is printed; a failure to bind is returned unchanged and nothing is
// printed. With port 0 the line names the port the system picked.
// It serves the agents of `registry`, which must outlive it.
Result<void> run_server(boost::asio::io_context& context, const Registry& registry, std::uint16_t port,
                        bool no_open, const web::ServerOptions& options = {});

}  // namespace trovane
