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
  virtual Result<std::vector<SessionSummary>> list_sessions() const = 0;
  virtual Result<TrovaneSession> read_session(const std::string& source_path) const = 0;
  virtual Result<std::string> import_session(const TrovaneSession& session,
                                             const std::filesystem::path& target_dir) const = 0;
  virtual Result<void> remove_session(const std::string& session_id) const = 0;
  virtual Result<void> rename_session(const std::string& session_id,
                                      const std::string& title) const = 0;
};

}  // namespace trovane
