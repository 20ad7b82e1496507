// The Codex provider: each operation of the interface hands over to the unit that
// implements it.
#include "providers/codex/codex_provider.hpp"

namespace trovane::codex {

Result<std::vector<SessionSummary>> CodexProvider::list_sessions() const {
  return codex::list_sessions();
}

Result<TrovaneSession> CodexProvider::read_session(const std::string& source_path) const {
  return codex::read_session(source_path);
}

Result<std::string> CodexProvider::import_session(const TrovaneSession& session,
                                                  const std::filesystem::path& target_dir) const {
  return codex::import_session(session, target_dir);
}

Result<void> CodexProvider::remove_session(const std::string& session_id) const {
  return codex::remove_session(session_id);
}

Result<void> CodexProvider::rename_session(const std::string& session_id, const std::string& title) const {
  return codex::rename_session(session_id, title);
}

}  // namespace trovane::codex
