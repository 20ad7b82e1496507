// The Codex provider: rollout files below ~/.codex/sessions, the session index
// "session_index.jsonl" and the thread table of "state_5.sqlite". It carries no state;
// each operation finds the storage afresh.
#pragma once

#include "operations/provider.hpp"

namespace trovane::codex {

class CodexProvider final : public Provider {
 public:
  std::string_view id() const override { return "codex"; }
  std::string_view display_name() const override { return "Codex (OpenAI)"; }
  std::string_view short_label() const override { return "Codex"; }
  std::optional<std::string> resume_command(std::string_view session_id) const override {
    return "codex resume " + std::string(session_id);
  }
  Result<std::vector<SessionSummary>> list_sessions() const override;
  Result<TrovaneSession> read_session(const std::string& source_path) const override;
  Result<std::string> import_session(const TrovaneSession& session,
                                     const std::filesystem::path& target_dir) const override;
  Result<void> remove_session(const std::string& session_id) const override;
  Result<void> rename_session(const std::string& session_id, const std::string& title) const override;
};

// The operations behind the provider, one unit each.
Result<std::vector<SessionSummary>> list_sessions();                  // listing.cpp
Result<TrovaneSession> read_session(const std::string& source_path);  // reading.cpp
Result<std::string> import_session(const TrovaneSession& session,
                                   const std::filesystem::path& target_dir);           // writing.cpp
Result<void> remove_session(const std::string& session_id);                            // removal.cpp
Result<void> rename_session(const std::string& session_id, const std::string& title);  // renaming.cpp

}  // namespace trovane::codex
