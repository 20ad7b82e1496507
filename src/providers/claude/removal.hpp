// Removing a Claude Code session: its session file and the side folder named after
// its id beside it.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace trovane::claude {

// Declared with the provider (claude_provider.hpp); the side folder is removed as a
// link when it is one, and a directory named like the session file is never removed.
Result<void> remove_session(const std::string& session_id);

}  // namespace trovane::claude
