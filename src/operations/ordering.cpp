// The recent-first order of list groups and of switch candidates: timed entries
// newest first, untimed ones after them; a stable sort keeps the provider's order on ties.
#include <algorithm>

#include "operations/session_ops.hpp"

namespace trovane {
namespace {

bool more_recent(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  if (!a) return false;
  if (!b) return true;
  return *a > *b;
}

}  // namespace

void sort_rows_recent_first(std::vector<SessionRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const SessionRow& a, const SessionRow& b) {
    return more_recent(a.last_active_at, b.last_active_at);
  });
}

void sort_summaries_recent_first(std::vector<const SessionSummary*>& summaries) {
  std::stable_sort(summaries.begin(), summaries.end(), [](const SessionSummary* a, const SessionSummary* b) {
    return more_recent(a->last_active_at, b->last_active_at);
  });
}

}  // namespace trovane
