// The project directory that import and switch hand to a provider: a directory the
// user names must exist and is passed canonical, otherwise the current directory as read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace trovane {

// `cwd` is the current directory as the platform reported it. A named `to_dir` that
// cannot be queried fails "Target directory does not exist: {to_dir}"; any kind of
// entry passes. A failure to canonicalise is the platform's error, unchanged.
Result<std::filesystem::path> target_directory(const std::filesystem::path& cwd,
                                               const std::optional<std::string>& to_dir);

}  // namespace trovane
