// The Claude Code provider: each operation of the interface hands over to the unit
// that implements it.
#include "providers/claude/claude_provider.hpp"

namespace trovane::claude {

Result<std::vector<SessionSummary>> ClaudeProvider::list_sessions() const {
  return claude::list_sessions();
}

Result<TrovaneSession> ClaudeProvider::read_session(const std::string& source_path) const {
  return claude::read_session(source_path);
}

Result<std::string> ClaudeProvider::import_session(const TrovaneSession& session,
                                                   const std::filesystem::path& target_dir) const {
  return claude::import_session(session, target_dir);
}

Result<void> ClaudeProvider::remove_session(const std::string& session_id) const {
  return claude::remove_session(session_id);
}

Result<void> ClaudeProvider::rename_session(const std::string& session_id, const std::string& title) const {
  return claude::rename_session(session_id, title);
}

}  // namespace trovane::claude
