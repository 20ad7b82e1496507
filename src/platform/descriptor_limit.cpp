// The descriptor limit from getrlimit on POSIX; Windows has no per-process limit on
// sockets of this kind.
#include "platform/descriptor_limit.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace trovane::platform {

std::optional<std::size_t> descriptor_limit() {
#ifndef _WIN32
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
#else
  return std::nullopt;
#endif
}

}  // namespace trovane::platform
