// Picking summaries out of a provider's list: by exact id (load, switch with an id)
// and by exact project directory (switch without one).
#pragma once

#include <string_view>
#include <vector>

#include "operations/provider.hpp"

namespace trovane {

// The first summary, in list order, whose id equals `id` byte for byte.
const SessionSummary* find_summary_by_id(const std::vector<SessionSummary>& summaries, std::string_view id);
// Summaries whose project directory is present and equals `dir` byte for byte.
std::vector<const SessionSummary*> summaries_in_dir(const std::vector<SessionSummary>& summaries,
                                                    std::string_view dir);

}  // namespace trovane
