// This program's version, as the build names it (CMake's project version): the one
// place the number is written, for --version, the interchange meta block and the pages.
#pragma once

#include <string_view>

namespace trovane::platform {

std::string_view program_version();

}  // namespace trovane::platform
