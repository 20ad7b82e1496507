// Writing a TrovaneSession as a new Claude Code session, with the seams that let
// tests fix the drawn ids and the git branch.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/session.hpp"
#include "platform/error.hpp"

namespace trovane::claude {

struct ImportHooks {
  // Draws a version-4 UUID text: the session id, then per record its uuid and the
  // message, tool-use and prompt ids it needs, in that order.
  std::function<std::string()> new_uuid;
  // The branch of the git work tree holding the directory (given as text), if any.
  std::function<std::optional<std::string>(const std::string& dir_text)> git_branch;
};

// The real sources: platform::uuid_v4 and git_branch below.
ImportHooks system_import_hooks();

// `git -C <dir> rev-parse --abbrev-ref HEAD`, its output trimmed; nothing when git
// cannot be started or fails. An empty output is still a branch.
std::optional<std::string> git_branch(const std::string& dir_text);

// Writes the session below the projects folder and returns its new id. The file is
// built under a temporary name and renamed into place only when complete, and only
// then is its side folder made; on failure everything this call created is removed
// again. Files are made 0600 and folders 0700, as the agent makes its own.
Result<std::string> import_session(const TrovaneSession& session, const std::filesystem::path& target_dir,
                                   const ImportHooks& hooks);

}  // namespace trovane::claude
