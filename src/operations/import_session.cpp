// Import of a session from a ".vintu" or ".json" file, or by id from the target
// provider itself, into the target provider's storage.
#include <string>

#include "format/json_file.hpp"
#include "format/vintu_file.hpp"
#include "operations/interchange.hpp"
#include "operations/session_release.hpp"
#include "operations/target_dir.hpp"
#include "platform/system.hpp"

namespace trovane {

Result<ImportResult> import_into_provider(const Registry& registry, std::string_view provider,
                                          std::string_view file_or_id, const std::optional<std::string>& to_dir) {
  auto cwd = platform::current_dir();
  if (!cwd) return fail(std::move(cwd.error()));
  auto target_dir = target_directory(*cwd, to_dir);
  if (!target_dir) return fail(std::move(target_dir.error()));

  const std::string source(file_or_id);
  Result<TrovaneSession> session = file_or_id.ends_with(".vintu")  ? format::read_vintu_file(source)
                                   : file_or_id.ends_with(".json") ? format::read_json_file(source)
                                                                   : load_session(registry, provider, file_or_id);
  if (!session) return fail(std::move(session.error()));
  const ReleasedAtScopeEnd release(*session);

  // Only now, with the whole source read, is the target looked up.
  const Provider* target = registry.provider_by_id(provider);
  if (!target) return fail("Target provider not available: " + std::string(provider));
  auto new_id = target->import_session(*session, *target_dir);
  if (!new_id) return fail(std::move(new_id.error()));
  return ImportResult{std::string(target->display_name()), *new_id, target->resume_command(*new_id)};
}

}  // namespace trovane
