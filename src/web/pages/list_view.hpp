// The index page's list rules: which providers to ask for, hiding subagent sessions, case-blind search, the five
// stable orders and the paging numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/session_ops.hpp"

namespace trovane::web {

// The query's provider values split at commas and trimmed, blanks dropped, order and
// repeats kept; every id of the registry, in its order, when nothing is left.
std::vector<std::string> page_provider_ids(const std::vector<std::string>& values, const Registry& registry);

// P: the stored rows per section, clamped to 1..200.
std::uint64_t page_size(std::uint64_t sessions_per_provider);
// V: the query's `visible`, else P, clamped to 1..1000.
std::uint64_t visible_count(std::optional<std::uint64_t> visible, std::uint64_t page_size);

// Removes the rows each group's provider calls subagent sessions; emptied groups go.
void drop_subagent_sessions(std::vector<ProviderGroup>& groups, const Registry& registry);

// `needle` is the trimmed, lower-cased search text: the lower-cased id or title holds it.
bool session_matches_query(std::string_view needle, const SessionRow& row);
// Keeps the matching rows; emptied groups go.
void search_groups(std::vector<ProviderGroup>& groups, std::string_view needle);
// The needle for a query's `q`: nothing when absent or blank.
std::optional<std::string> search_needle(const std::optional<std::string>& q);

// The stable orders besides the list operation's own recent-first one.
void sort_rows_oldest_first(std::vector<SessionRow>& rows);
void sort_rows_title_asc(std::vector<SessionRow>& rows);
void sort_rows_title_desc(std::vector<SessionRow>& rows);
void sort_rows_size_desc(std::vector<SessionRow>& rows);
// Orders one group by the query's `sort` key, compared exactly; any other text (or
// none) is "updated_desc".
void sort_rows_by_key(std::vector<SessionRow>& rows, const std::optional<std::string>& sort);

// The length of the plain file at `path` (links followed); nothing for a missing
// path, a directory, or metadata that cannot be read.
std::optional<std::uint64_t> regular_file_size(const std::optional<std::string>& path);

}  // namespace trovane::web
