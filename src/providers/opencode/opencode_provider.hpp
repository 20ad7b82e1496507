// The OpenCode provider: sessions in ~/.local/share/opencode, in the agent's database
// "opencode.db" and its storage folders. It carries no state.
#pragma once

#include "operations/provider.hpp"

namespace trovane::opencode {

class OpenCodeProvider final : public Provider {
 public:
  std::string_view id() const override { return "opencode"; }
  std::string_view display_name() const override { return "OpenCode"; }
  std::string_view short_label() const override { return "OpenCode"; }
  std::optional<std::string> resume_command(std::string_view session_id) const override {
    return "opencode --session " + std::string(session_id);
  }
  // The agent titles a subagent's own session "<task> (@<agent> subagent)".
  bool is_subagent_session(const std::optional<std::string>& title) const override {
    return title && title->find("(@") != std::string::npos && title->find(" subagent)") != std::string::npos;
  }
  Result<std::vector<SessionSummary>> list_sessions() const override;
  Result<TrovaneSession> read_session(const std::string& source_path) const override;
  Result<std::string> import_session(const TrovaneSession& session,
                                     const std::filesystem::path& target_dir) const override;
  Result<void> remove_session(const std::string& session_id) const override;
  Result<void> rename_session(const std::string& session_id, const std::string& title) const override;
};

// The operations behind the provider, one unit each. For OpenCode the source path of a
// listed session is its id.
Result<std::vector<SessionSummary>> list_sessions();                 // listing.cpp
Result<TrovaneSession> read_session(const std::string& session_id);  // reading.cpp
Result<std::string> import_session(const TrovaneSession& session,
                                   const std::filesystem::path& target_dir);           // writing.cpp
Result<void> remove_session(const std::string& session_id);                            // removal.cpp
Result<void> rename_session(const std::string& session_id, const std::string& title);  // renaming.cpp

}  // namespace trovane::opencode
