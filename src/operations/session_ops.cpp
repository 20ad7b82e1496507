// Load, list, find, remove and rename through the registry. Providers' errors pass
// through unchanged; only a failed lookup adds a message of its own.
#include "operations/session_ops.hpp"

#include <functional>

#include "operations/summaries.hpp"

namespace trovane {
namespace {

// Returns the bare error rather than a `Result`, so that one helper serves callers whose results
// hold a string, a session or nothing.
std::unexpected<Error> unknown_provider(std::string_view id) {
  return fail("Unknown provider: " + std::string(id));
}

// Case-sensitive. An empty needle is found at position 0, so it matches every text.
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

using RowsOf = std::function<std::vector<SessionRow>(const std::vector<SessionSummary>&, const std::string&)>;

// The loop list and find share: requested ids in order, unknown ids passed over, the
// first listing error ends everything, and a provider with no rows gives no group.
Result<std::vector<ProviderGroup>> grouped(const Registry& registry, const std::vector<std::string>& requested,
                                           const RowsOf& rows_of) {
  std::vector<ProviderGroup> groups;
  // A provider requested twice is listed twice and can give two groups, since repeated ids are not
  // merged.
  for (const auto& id : provider_ids_or_all(registry, requested)) {
    const Provider* provider = registry.provider_by_id(id);
    if (!provider) continue;
    auto summaries = provider->list_sessions();
    if (!summaries) return fail(std::move(summaries.error()));
    // The rows must own their texts: `summaries` ends with this pass of the loop, while the groups
    // outlive it. `SessionRow::from_summary` copies the fields for that reason.
    auto rows = rows_of(*summaries, id);
    if (rows.empty()) continue;
    groups.push_back(ProviderGroup{id, std::string(provider->display_name()), std::move(rows)});
  }
  return groups;
}

}  // namespace

Result<std::string> provider_display_name(const Registry& registry, std::string_view provider_id) {
  const Provider* provider = registry.provider_by_id(provider_id);
  if (!provider) return unknown_provider(provider_id);
  return std::string(provider->display_name());
}

// Goes through the provider's listing first, because `read_session` takes a source path and only
// the summary links the id to one.
Result<TrovaneSession> load_session(const Registry& registry, std::string_view provider_id,
                                    std::string_view session_id) {
  const Provider* provider = registry.provider_by_id(provider_id);
  if (!provider) return unknown_provider(provider_id);
  auto summaries = provider->list_sessions();
  if (!summaries) return fail(std::move(summaries.error()));
  // Points into `summaries`, so that list must stay alive and unchanged until the title has been
  // taken from it below.
  const SessionSummary* summary = find_summary_by_id(*summaries, session_id);
  if (!summary) return fail("Session not found: " + std::string(session_id));
  if (!summary->source_path) return fail("Session has no source path");
  auto session = provider->read_session(*summary->source_path);
  // The error can go back as it is because the result type is the same; the listing error above
  // has another value type and has to be wrapped again.
  if (!session) return session;
  // The session's own title wins, even an empty one; the summary's title only fills a gap.
  if (!session->session.title) session->session.title = summary->title;
  return session;
}

Result<std::vector<ProviderGroup>> list_grouped_sessions(const Registry& registry, const ListOptions& options) {
  const std::string workspace = options.workspace.value_or("");
  // The lambda holds `workspace` and `options` by reference, which is sound only because `grouped`
  // calls it before returning and does not keep it.
  return grouped(registry, options.providers,
                 [&](const std::vector<SessionSummary>& summaries, const std::string& id) {
                   std::vector<SessionRow> rows;
                   for (const auto& summary : summaries) {
                     // With `all` set, summaries without a project directory are kept too.
                     // Otherwise the whole path must be equal: /p matches neither /p/ nor /p/sub.
                     if (options.all || (summary.project_dir && *summary.project_dir == workspace)) {
                       rows.push_back(SessionRow::from_summary(summary, id));
                     }
                   }
                   // Sorts within one provider only; the groups stay in the order the ids were
                   // requested.
                   sort_rows_recent_first(rows);
                   return rows;
                 });
}

Result<std::vector<ProviderGroup>> find_sessions(const Registry& registry, const FindOptions& options) {
  return grouped(registry, options.providers,
                 [&](const std::vector<SessionSummary>& summaries, const std::string& id) {
                   std::vector<SessionRow> rows;
                   for (const auto& summary : summaries) {
                     // A missing filter lets everything through, but a given one drops summaries
                     // that have no project directory. The match is on any part of the path, so
                     // app finds /src/myapp.
                     const bool dir_ok =
                         !options.dir || (summary.project_dir && contains(*summary.project_dir, *options.dir));
                     // One text is tried against both id and title, and a hit in either is enough.
                     // A session without a title can still be found by its id.
                     const bool session_ok = !options.session || contains(summary.id, *options.session) ||
                                             (summary.title && contains(*summary.title, *options.session));
                     if (dir_ok && session_ok) rows.push_back(SessionRow::from_summary(summary, id));
                   }
                   // Find keeps the provider's own order.
                   return rows;
                 });
}

// The id is not looked up in a listing first, so what happens for an unknown session is up to the
// provider, whose result is returned as it is.
Result<void> delete_session(const Registry& registry, std::string_view provider_id, std::string_view session_id) {
  const Provider* provider = registry.provider_by_id(provider_id);
  if (!provider) return unknown_provider(provider_id);
  return provider->remove_session(std::string(session_id));
}

// Neither the session id nor the title is checked here; both are copied into strings because the
// provider interface takes strings, not views.
Result<void> retitle_session(const Registry& registry, std::string_view provider_id, std::string_view session_id,
                             std::string_view title) {
  const Provider* provider = registry.provider_by_id(provider_id);
  if (!provider) return unknown_provider(provider_id);
  return provider->rename_session(std::string(session_id), std::string(title));
}

// Ids that were passed in are not checked against the registry, so a caller has to deal with
// unknown ones itself, as `grouped` does by skipping them.
std::vector<std::string> provider_ids_or_all(const Registry& registry, const std::vector<std::string>& ids) {
  if (!ids.empty()) return ids;
  std::vector<std::string> all;
  for (const auto& provider : registry.providers()) all.emplace_back(provider->id());
  return all;
}

}  // namespace trovane
