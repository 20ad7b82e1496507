// Listing Codex sessions: the index's sessions first, in the order each id first
// appears (named by its last line), then the thread table's sessions the index lacks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "operations/provider.hpp"

namespace trovane::codex {

// The `cwd` of the "session_meta" line among the first five lines of a rollout file;
// nothing when an earlier line is unreadable or not JSON, or none of them is one.
std::optional<std::string> rollout_project_dir(const std::filesystem::path& rollout);

}  // namespace trovane::codex
