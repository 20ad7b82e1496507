// Runs the server task of `serve` on a multi-threaded asynchronous runtime (one worker
// per processor), the calling thread blocking until the task ends.
#pragma once

#include <cstdint>

#include "platform/error.hpp"
#include "web/transport/server.hpp"

namespace trovane::cli {

// Serves the agents of `registry`; `options` tune the server's waits and limits, and
// `serve` runs with the defaults.
Result<void> serve_on_runtime(const Registry& registry, std::uint16_t port, bool no_open,
                              const web::ServerOptions& options = {});

}  // namespace trovane::cli
