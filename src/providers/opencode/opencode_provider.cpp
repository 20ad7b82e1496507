// The OpenCode provider: each operation of the interface hands over to the unit that
// implements it.
#include "providers/opencode/opencode_provider.hpp"

namespace trovane::opencode {

Result<std::vector<SessionSummary>> OpenCodeProvider::list_sessions() const {
  return opencode::list_sessions();
}

Result<TrovaneSession> OpenCodeProvider::read_session(const std::string& source_path) const {
  return opencode::read_session(source_path);
}

Result<std::string> OpenCodeProvider::import_session(const TrovaneSession& session,
                                                     const std::filesystem::path& target_dir) const {
  return opencode::import_session(session, target_dir);
}

Result<void> OpenCodeProvider::remove_session(const std::string& session_id) const {
  return opencode::remove_session(session_id);
}

Result<void> OpenCodeProvider::rename_session(const std::string& session_id, const std::string& title) const {
  return opencode::rename_session(session_id, title);
}

}  // namespace trovane::opencode
