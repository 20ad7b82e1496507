// The list rules of the index page. Sorting computes each row's key once and then
// orders stably, which gives the same result as comparing keys pair by pair.
#include "web/pages/list_view.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "platform/lower_case.hpp"
#include "platform/text.hpp"

namespace trovane::web {
namespace {

// Sorts positions rather than rows, so a costly key such as a file size is fetched once per row
// and cannot change during the sort.
template <class Key, class Less>
void stable_sort_by_key(std::vector<SessionRow>& rows, Key key_of, Less less) {
  using K = decltype(key_of(rows.front()));
  if (rows.size() < 2) return;
  std::vector<K> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(key_of(row));
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Afterwards order[0] is the old position of the row that comes first. Equal keys keep their
  // incoming order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); });
  std::vector<SessionRow> sorted;
  sorted.reserve(rows.size());
  // Each position occurs exactly once in order, so no row is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// An untitled row sorts under the placeholder that the page shows for it. Lowering makes the order
// ignore case.
std::string title_key(const SessionRow& row) {
  return text::to_lower(row.title ? *row.title : "(untitled)");
}

void drop_empty_groups(std::vector<ProviderGroup>& groups) {
  std::erase_if(groups, [](const ProviderGroup& g) { return g.sessions.empty(); });
}

}  // namespace

// The value " codex, ,opencode" gives codex and opencode: pieces are trimmed and blank ones
// skipped. An empty result is also passed on to provider_ids_or_all.
std::vector<std::string> page_provider_ids(const std::vector<std::string>& values, const Registry& registry) {
  std::vector<std::string> ids;
  for (const auto& value : values) {
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      // Without a comma the length is npos, so the piece is all that remains and the loop ends
      // after it.
      const std::string_view piece = text::trim(rest.substr(0, comma));
      if (!piece.empty()) ids.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return provider_ids_or_all(registry, ids);
}

// 0 becomes 1 and 500 becomes 200, the same range as the number field in the form.
std::uint64_t page_size(std::uint64_t sessions_per_provider) {
  return std::clamp<std::uint64_t>(sessions_per_provider, 1, 200);
}

// Has its own limit, since Load More goes past one page: no value gives one page, 0 gives 1 and
// 5000 gives 1000.
std::uint64_t visible_count(std::optional<std::uint64_t> visible, std::uint64_t page_size) {
  return std::clamp<std::uint64_t>(visible.value_or(page_size), 1, 1000);
}

void drop_subagent_sessions(std::vector<ProviderGroup>& groups, const Registry& registry) {
  for (auto& group : groups) {
    const Provider* provider = registry.provider_by_id(group.provider_id);
    // A group whose provider is not registered is kept as it is.
    if (!provider) continue;
    std::erase_if(group.sessions, [&](const SessionRow& row) { return provider->is_subagent_session(row.title); });
  }
  drop_empty_groups(groups);
}

// The needle must already be lower case, as search_needle returns it; only the row's side is
// lowered here.
bool session_matches_query(std::string_view needle, const SessionRow& row) {
  if (text::to_lower(row.session_id).find(needle) != std::string::npos) return true;
  // An untitled row is searched as empty text, so looking for "untitled" does not find it by its
  // placeholder.
  return text::to_lower(row.title.value_or("")).find(needle) != std::string::npos;
}

void search_groups(std::vector<ProviderGroup>& groups, std::string_view needle) {
  for (auto& group : groups) {
    std::erase_if(group.sessions, [&](const SessionRow& row) { return !session_matches_query(needle, row); });
  }
  drop_empty_groups(groups);
}

std::optional<std::string> search_needle(const std::optional<std::string>& q) {
  if (!q) return std::nullopt;
  const std::string_view trimmed = text::trim(*q);
  // Blank text means no search at all, so the caller leaves the groups untouched.
  if (trimmed.empty()) return std::nullopt;
  return text::to_lower(trimmed);
}

void sort_rows_oldest_first(std::vector<SessionRow>& rows) {
  // Rows without a time first; then the smaller time first.
  stable_sort_by_key(
      rows, [](const SessionRow& r) { return r.last_active_at; },
      [](const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
        // Two rows without a time compare as equal, as a strict ordering requires. The times none,
        // 5, none, 3 become none, none, 3, 5.
        if (!a) return b.has_value();
        return b && *a < *b;
      });
}

void sort_rows_title_asc(std::vector<SessionRow>& rows) {
  stable_sort_by_key(rows, title_key, [](const std::string& a, const std::string& b) { return a < b; });
}

void sort_rows_title_desc(std::vector<SessionRow>& rows) {
  // Compares with greater-than instead of reversing the ascending result, which would also turn
  // round rows with equal titles.
  stable_sort_by_key(rows, title_key, [](const std::string& a, const std::string& b) { return a > b; });
}

void sort_rows_size_desc(std::vector<SessionRow>& rows) {
  // A row without a readable file counts as 0 and so comes last, level with empty files.
  stable_sort_by_key(
      rows, [](const SessionRow& r) { return regular_file_size(r.source_path).value_or(0); },
      [](std::uint64_t a, std::uint64_t b) { return a > b; });
}

// Keys are matched exactly; a missing or unknown one gives newest first.
void sort_rows_by_key(std::vector<SessionRow>& rows, const std::optional<std::string>& sort) {
  const std::string_view key = sort ? std::string_view(*sort) : std::string_view("updated_desc");
  if (key == "updated_asc") {
    sort_rows_oldest_first(rows);
  } else if (key == "title_asc") {
    sort_rows_title_asc(rows);
  } else if (key == "title_desc") {
    sort_rows_title_desc(rows);
  } else if (key == "size_desc") {
    sort_rows_size_desc(rows);
  } else {
    sort_rows_recent_first(rows);
  }
}

// Uses the error_code overloads, so a missing file or a directory gives an empty result instead of
// an exception.
std::optional<std::uint64_t> regular_file_size(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path p(*path);
  if (!std::filesystem::is_regular_file(p, ec) || ec) return std::nullopt;
  const auto size = std::filesystem::file_size(p, ec);
  // The file can vanish between the two calls, so the second one is checked on its own.
  if (ec) return std::nullopt;
  return size;
}

}  // namespace trovane::web
