// The session operations both front ends share (load, list, find, remove, rename,
// switch), the rows and results they hand out, and the JSON writers of those records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/provider.hpp"
#include "operations/registry.hpp"

namespace trovane {

// The JSON writers (`serialize`) append one compact object per record, keys in declared
// order, an absent value written as null.

struct SessionRow {
  std::string session_id;
  std::optional<std::string> title;
  std::optional<std::string> project_dir;
  std::optional<std::int64_t> last_active_at;
  std::optional<std::string> source_path;
  std::string provider_id;

  static SessionRow from_summary(const SessionSummary& summary, std::string_view provider_id);
  void serialize(std::string& out) const;
  friend bool operator==(const SessionRow&, const SessionRow&) = default;
};

struct ProviderGroup {
  std::string provider_id;
  std::string provider_name;
  std::vector<SessionRow> sessions;

  void serialize(std::string& out) const;
  friend bool operator==(const ProviderGroup&, const ProviderGroup&) = default;
};

struct ListOptions {
  std::vector<std::string> providers;  // empty: all
  std::optional<std::string> workspace;
  bool all = false;
};

struct FindOptions {
  std::vector<std::string> providers;  // empty: all
  std::optional<std::string> dir;
  std::optional<std::string> session;
};

struct SwitchBody {
  std::string from;
  std::string to;
  std::optional<std::string> session_id;
  std::optional<std::string> to_dir;
};

struct ExportResult {
  std::vector<std::string> files;
  void serialize(std::string& out) const;
};

struct ImportResult {
  std::string provider_name;
  std::string new_session_id;
  std::optional<std::string> resume_command;
  void serialize(std::string& out) const;
};

struct SwitchResult {
  std::string from_name;
  std::string to_name;
  std::string source_session_id;
  std::string target_session_id;
  std::optional<std::string> resume_command;
  void serialize(std::string& out) const;
};

Result<std::string> provider_display_name(const Registry& registry, std::string_view provider_id);
Result<TrovaneSession> load_session(const Registry& registry, std::string_view provider_id,
                                    std::string_view session_id);
Result<std::vector<ProviderGroup>> list_grouped_sessions(const Registry& registry, const ListOptions& options);
Result<std::vector<ProviderGroup>> find_sessions(const Registry& registry, const FindOptions& options);
Result<void> delete_session(const Registry& registry, std::string_view provider_id, std::string_view session_id);
Result<void> retitle_session(const Registry& registry, std::string_view provider_id, std::string_view session_id,
                             std::string_view title);
Result<SwitchResult> switch_session(const Registry& registry, const SwitchBody& body);

// An empty list gives every provider id of the registry, in its order; any other list is
// returned as it is, repeated and unknown ids included.
std::vector<std::string> provider_ids_or_all(const Registry& registry, const std::vector<std::string>& ids);

// Stable, most recent first; rows and summaries without a time come last, in their
// original order.
void sort_rows_recent_first(std::vector<SessionRow>& rows);
void sort_summaries_recent_first(std::vector<const SessionSummary*>& summaries);

}  // namespace trovane
