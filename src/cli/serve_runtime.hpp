// Runs the server task of `serve` on a multi-threaded asynchronous runtime (one worker
// per processor), the calling thread blocking until the task ends.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace trovane::cli {

Result<void> serve_on_runtime(std::uint16_t port, bool no_open);

}  // namespace trovane::cli
