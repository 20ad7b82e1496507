// Summary filters of load and switch; directories are compared without any
// normalisation, so case, separators and a trailing separator must all agree.
#include "operations/summaries.hpp"

namespace trovane {

const SessionSummary* find_summary_by_id(const std::vector<SessionSummary>& summaries, std::string_view id) {
  for (const auto& summary : summaries) {
    if (summary.id == id) return &summary;
  }
  return nullptr;
}

std::vector<const SessionSummary*> summaries_in_dir(const std::vector<SessionSummary>& summaries,
                                                    std::string_view dir) {
  std::vector<const SessionSummary*> kept;
  for (const auto& summary : summaries) {
    if (summary.project_dir && *summary.project_dir == dir) kept.push_back(&summary);
  }
  return kept;
}

}  // namespace trovane
