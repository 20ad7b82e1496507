// Finding a session file by its id for removal and renaming: the first session file
// of the store's walk whose name without ".jsonl" is the id.
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace trovane::claude {

// Fails "Claude session not found: {id}" for an id that could name another path
// (empty, ".", "..", or holding "/" or NUL) before the disk is touched, "Claude
// projects directory not found" without a projects folder, and "Claude session not
// found: {id}" when no session file matches. Names beginning "agent-" count here.
Result<std::filesystem::path> find_session_file(const std::string& session_id);

}  // namespace trovane::claude
