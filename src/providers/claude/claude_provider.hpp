// The Claude Code provider: sessions in ~/.claude/projects/<folder>/<id>.jsonl.
// It carries no state; each operation finds the storage afresh.
#pragma once

#include "operations/provider.hpp"

namespace trovane::claude {

class ClaudeProvider final : public Provider {
 public:
  std::string_view id() const override { return "claude"; }
  std::string_view display_name() const override { return "Claude Code"; }
  std::string_view short_label() const override { return "Claude"; }
  std::optional<std::string> resume_command(std::string_view session_id) const override {
    return "claude --resume " + std::string(session_id);
  }
  Result<std::vector<SessionSummary>> list_sessions() const override;
  Result<TrovaneSession> read_session(const std::string& source_path) const override;
  Result<std::string> import_session(const TrovaneSession& session,
                                     const std::filesystem::path& target_dir) const override;
  Result<void> remove_session(const std::string& session_id) const override;
  Result<void> rename_session(const std::string& session_id, const std::string& title) const override;
};

// The operations behind the provider, one unit each.
std::vector<SessionSummary> list_sessions();                          // listing.cpp
Result<TrovaneSession> read_session(const std::string& source_path);  // reading.cpp
Result<std::string> import_session(const TrovaneSession& session,
                                   const std::filesystem::path& target_dir);           // writing.cpp
Result<void> remove_session(const std::string& session_id);                            // removal.cpp
Result<void> rename_session(const std::string& session_id, const std::string& title);  // renaming.cpp

}  // namespace trovane::claude
