// Writing a TrovaneSession into OpenCode's database as a new session, with the seams that
// let tests fix the clock, the drawn ids and slug, and the project found for a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "model/session.hpp"
#include "platform/error.hpp"
#include "providers/opencode/conversion.hpp"
#include "providers/opencode/project_id.hpp"

namespace trovane::opencode {

struct ImportHooks {
  std::function<std::int64_t()> now_millis;
  IdSource new_id;  // "ses", then "msg" and "prt" ids in order
  std::function<std::string()> new_slug;
  std::function<AgentProject(const std::string& dir)> project_for;
};

// The clock, new_opencode_id, new_slug and agent_project.
ImportHooks system_import_hooks();

Result<std::string> import_session(const TrovaneSession& session, const std::filesystem::path& target_dir,
                                   const ImportHooks& hooks);

}  // namespace trovane::opencode
