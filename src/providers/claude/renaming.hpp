// Giving a Claude Code session a new title by rewriting its custom-title records,
// where the agent and the listing read the title.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace trovane::claude {

// Declared with the provider (claude_provider.hpp). The new file replaces the old one
// by a rename, so a failure leaves the session file as it was.
Result<void> rename_session(const std::string& session_id, const std::string& title);

}  // namespace trovane::claude
