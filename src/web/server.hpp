// Starting the loopback HTTP server on a running I/O context: the listener, the accept
// loop and one asynchronous connection per client, each on its own strand.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace boost::asio {
class io_context;
}

namespace trovane::web {

// Binds 127.0.0.1:{port} (0: a free port the system picks), builds the application for
// the port bound and starts accepting on `context`, whose threads then serve. Returns
// the port bound, or the bind error unchanged.
Result<std::uint16_t> start_server(boost::asio::io_context& context, std::uint16_t port);

}  // namespace trovane::web
