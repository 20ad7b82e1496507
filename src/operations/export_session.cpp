// Export of one session to "{prefix}.vintu" and/or "{prefix}.json".
#include <optional>
#include <string>

#include "format/json_file.hpp"
#include "format/vintu_file.hpp"
#include "operations/interchange.hpp"
#include "operations/session_release.hpp"

namespace trovane {

Result<ExportResult> export_session(const Registry& registry, std::string_view provider,
                                    std::string_view session_id, const std::optional<std::string>& output_prefix,
                                    std::string_view format) {
  // Loading comes first, so a missing session is reported even for a bad format.
  auto session = load_session(registry, provider, session_id);
  if (!session) return fail(std::move(session.error()));
  const ReleasedAtScopeEnd release(*session);
  session->meta.source_session_id = std::string(session_id);
  session->meta.source_provider = std::string(provider);

  const std::string prefix = output_prefix.value_or(std::string(session_id));
  const bool vintu = format == "vintu" || format == "both";
  const bool json = format == "json" || format == "both";
  if (!vintu && !json) {
    return fail("Unsupported format: " + std::string(format) + ". Use 'json', 'vintu', or 'both'");
  }

  // Every target is checked (and its temporary file made) before anything is
  // written, so a target that cannot be written leaves the other one untouched too.
  const std::string vintu_path = prefix + ".vintu";
  const std::string json_path = prefix + ".json";
  std::optional<platform::AtomicFile> vintu_file;
  std::optional<platform::AtomicFile> json_file;
  if (vintu) {
    auto file = format::create_vintu_file(vintu_path, vintu_path);
    if (!file) return fail(std::move(file.error()));
    vintu_file.emplace(std::move(*file));
  }
  if (json) {
    auto file = platform::AtomicFile::create(json_path);
    if (!file) return fail(std::move(file.error()));
    json_file.emplace(std::move(*file));
  }

  ExportResult result;
  if (vintu_file) {
    if (auto written = format::write_vintu_file(*vintu_file, *session); !written) {
      return fail(std::move(written.error()));
    }
    result.files.push_back(vintu_path);
  }
  // With "both" a failure here still leaves the finished ".vintu" file in place.
  if (json_file) {
    if (auto written = format::write_json_file(*json_file, *session); !written) {
      return fail(std::move(written.error()));
    }
    result.files.push_back(json_path);
  }
  return result;
}

}  // namespace trovane
