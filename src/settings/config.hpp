// The settings file "~/.trovane/config.json": remembered workspaces, the selected one
// and the web preferences, and the operations through which every request uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "platform/error.hpp"

namespace trovane::json {
class Writer;
}

namespace trovane::settings {

enum class Language { zh, en };

// "zh" or "en".
std::string_view language_code(Language language);

struct WorkspaceEntry {
  std::string path;             // canonical directory path as text
  std::int64_t last_viewed_at;  // milliseconds since the Unix epoch
  friend bool operator==(const WorkspaceEntry&, const WorkspaceEntry&) = default;
};

struct WebPreferences {
  std::uint64_t sessions_per_provider = 12;
  Language language = Language::zh;
  bool show_opencode_subagents = true;
  friend bool operator==(const WebPreferences&, const WebPreferences&) = default;
};

struct TrovaneConfig {
  std::vector<WorkspaceEntry> workspaces;
  std::optional<std::string> selected_workspace;
  WebPreferences web;
  friend bool operator==(const TrovaneConfig&, const TrovaneConfig&) = default;
};

// ---- The file's text (no file access).

// The record as the file holds it: two-space pretty JSON, declared key order, no
// newline after the last brace.
std::string write_config_text(const TrovaneConfig& config);
// The workspace list as the file holds it, which the web API also answers with: an
// array of {"path", "last_viewed_at"} objects in the list's order.
void write_workspaces(json::Writer& w, const std::vector<WorkspaceEntry>& entries);
// Strict reading: a repeated key, a byte-order mark, trailing text or a value of the
// wrong type is an error; missing keys take their defaults; records may be arrays.
json::Expected<TrovaneConfig> read_config_text(std::string_view text);

// Stable, largest `last_viewed_at` first.
void sort_workspaces_recent_first(std::vector<WorkspaceEntry>& entries);

// ---- The operations. Each takes one process-wide lock for its whole run, so that
// no update is lost and no reader meets a file being replaced.

Result<std::filesystem::path> config_path();
Result<TrovaneConfig> load_config();
Result<WebPreferences> load_web_preferences();
Result<std::vector<WorkspaceEntry>> list_workspaces();
// The trimmed text or, when blank or absent, the current directory, made canonical.
Result<std::filesystem::path> resolve_workspace_dir(const std::optional<std::string>& dir);
Result<void> select_workspace(const std::filesystem::path& dir);
// A count is clamped to 1..200; fields not given keep their stored values.
Result<void> update_web_preferences(std::optional<std::uint64_t> count, std::optional<Language> language,
                                    std::optional<bool> show_opencode_subagents);

}  // namespace trovane::settings
