// The version comes in from the build as TROVANE_VERSION, so that it is written once.
#include "platform/version.hpp"

#ifndef TROVANE_VERSION
#error "TROVANE_VERSION must be defined by the build"
#endif

namespace trovane::platform {

std::string_view program_version() {
  return TROVANE_VERSION;
}

}  // namespace trovane::platform
