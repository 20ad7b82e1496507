// The web server task that `serve` runs on the multi-threaded runtime: binds the
// loopback port, serves until the process is ended, and returns only on a failure.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace trovane {

Result<void> run_server(std::uint16_t port, bool no_open);

}  // namespace trovane
