// The one interface through which every agent's storage is reached, and the summary
// row each provider lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/session.hpp"
#include "platform/error.hpp"

namespace trovane {

struct SessionSummary {
  std::optional<std::int64_t> last_active_at;  // milliseconds since the Unix epoch
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> project_dir;
  std::optional<std::string> source_path;

  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// Implementations carry no state; one instance of each serves the whole process.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view display_name() const = 0;
  // The shorter name the forms show beside a checkbox or in a list of agents.
  virtual std::string_view short_label() const = 0;
  // The command a user runs to resume one of the agent's sessions, if the agent has one.
  virtual std::optional<std::string> resume_command(std::string_view session_id) const = 0;
  // Whether a listed session, known by its title, is one the agent started for a
  // subagent of another session; such sessions can be hidden from the index.
  virtual bool is_subagent_session(const std::optional<std::string>& title) const {
    (void)title;
    return false;
  }
  virtual Result<std::vector<SessionSummary>> list_sessions() const = 0;
  virtual Result<TrovaneSession> read_session(const std::string& source_path) const = 0;
  virtual Result<std::string> import_session(const TrovaneSession& session,
                                             const std::filesystem::path& target_dir) const = 0;
  virtual Result<void> remove_session(const std::string& session_id) const = 0;
  virtual Result<void> rename_session(const std::string& session_id, const std::string& title) const = 0;
};

}  // namespace trovane
