// Giving a Claude Code session a new title by rewriting its custom-title records,
// where the agent and the listing read the title.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.hpp"

namespace trovane::claude {

// Declared with the provider (claude_provider.hpp). The new file replaces the old one
// by a rename, so a failure leaves the session file as it was. The agent-name records
// and the side folder's "custom-title.json" get the new title too.
Result<void> rename_session(const std::string& session_id, const std::string& title);

// A seam for tests: called with the session file's path after the new content is
// written and just before it replaces the file (where an agent's append would race).
struct RenameHooks {
  std::function<void(const std::filesystem::path&)> before_replace;
  // Called with the same path in the last moment before the rename, after every check,
  // and right after the rename, before the lines that came late are carried over.
  std::function<void(const std::filesystem::path&)> just_before_rename;
  std::function<void(const std::filesystem::path&)> just_after_rename;
};
Result<void> rename_session(const std::string& session_id, const std::string& title, const RenameHooks& hooks);

// How often a rename starts again when the file was replaced meanwhile.
inline constexpr int kRenameRetries = 3;

}  // namespace trovane::claude
