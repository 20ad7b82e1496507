// Converting a session from one agent into another's storage. The order of the steps
// is visible in which error a bad request reports, so it is kept exactly.
#include <filesystem>

#include "operations/session_ops.hpp"
#include "operations/session_release.hpp"
#include "operations/summaries.hpp"
#include "operations/target_dir.hpp"
#include "platform/system.hpp"

namespace trovane {

Result<SwitchResult> switch_session(const Registry& registry, const SwitchBody& body) {
  auto cwd = platform::current_dir();
  if (!cwd) return fail(std::move(cwd.error()));
  auto target_dir = target_directory(*cwd, body.to_dir);
  if (!target_dir) return fail(std::move(target_dir.error()));

  const Provider* source = registry.provider_by_id(body.from);
  if (!source) return fail("Unknown source provider: " + body.from);
  auto summaries = source->list_sessions();
  if (!summaries) return fail(std::move(summaries.error()));

  // Without an id the session is chosen by the directory the user stands in, never
  // by the target directory.
  const std::string cwd_text = platform::path_text(*cwd);
  const SessionSummary* summary = nullptr;
  if (!body.session_id) {
    auto candidates = summaries_in_dir(*summaries, cwd_text);
    sort_summaries_recent_first(candidates);
    if (candidates.empty()) {
      return fail("No " + std::string(source->display_name()) + " session found in current workspace: " +
                  cwd_text + "\nUse --session-id to specify one, or run from the project directory.");
    }
    summary = candidates.front();
  } else {
    summary = find_summary_by_id(*summaries, *body.session_id);
    if (!summary) return fail("Session not found: " + *body.session_id);
  }
  if (!summary->source_path) return fail("Session has no source path");

  auto session = source->read_session(*summary->source_path);
  if (!session) return fail(std::move(session.error()));
  const ReleasedAtScopeEnd release(*session);
  session->meta.source_session_id = summary->id;
  session->meta.source_provider = body.from;
  if (!session->session.title) session->session.title = summary->title;

  // The target is looked up only once the source session has been read.
  const Provider* target = registry.provider_by_id(body.to);
  if (!target) return fail("Unknown target provider: " + body.to);
  auto new_id = target->import_session(*session, *target_dir);
  if (!new_id) return fail(std::move(new_id.error()));

  return SwitchResult{std::string(source->display_name()), std::string(target->display_name()), summary->id,
                      *new_id, target->resume_command(*new_id)};
}

}  // namespace trovane
