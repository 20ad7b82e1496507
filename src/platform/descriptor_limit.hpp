// How many files and sockets this process may hold open at once, so that a server can
// keep some of them free for its own file and database work.
#pragma once

#include <cstddef>
#include <optional>

namespace trovane::platform {

// The soft limit on open descriptors; nullopt where the system sets none for the
// process or does not say.
std::optional<std::size_t> descriptor_limit();

}  // namespace trovane::platform
