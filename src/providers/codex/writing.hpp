// Writing a TrovaneSession into Codex's store as a new session, with the seams that let
// tests fix the clock, the drawn ids and git's answers.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "model/session.hpp"
#include "platform/datetime.hpp"
#include "platform/error.hpp"
#include "providers/codex/store_change.hpp"
#include "providers/codex/thread_table.hpp"

namespace trovane::codex {

struct ImportHooks {
  std::function<DateTime()> now;
  // Draws a version-4 UUID text: the session id, then one per turn.
  std::function<std::string()> new_uuid;
  GitRunner git;
  ChangeHooks change;
};

// The real sources: the clock, platform::uuid_v4 and the `git` program.
ImportHooks system_import_hooks();

// The thread name an import gives a session without a title or a prompt.
inline constexpr const char* kDefaultThreadName = "Imported session";

// Writes the rollout file under a temporary name, then, as one change of the store,
// records the thread row, renames the file into place and appends the index line, and
// returns the new id. A failure at any step leaves no part of the session behind.
Result<std::string> import_session(const TrovaneSession& session, const std::filesystem::path& target_dir,
                                   const ImportHooks& hooks);

}  // namespace trovane::codex
