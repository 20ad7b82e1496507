// Export of one session to "{prefix}.vintu" and/or "{prefix}.json".
#include <string>

#include "format/interchange.hpp"
#include "format/json_file.hpp"
#include "format/vintu_file.hpp"

namespace trovane {

Result<ExportResult> export_session(const Registry& registry, std::string_view provider,
                                    std::string_view session_id,
                                    const std::optional<std::string>& output_prefix,
                                    std::string_view format) {
  // Loading comes first, so a missing session is reported even for a bad format.
  auto session = load_session(registry, provider, session_id);
  if (!session) return fail(std::move(session.error()));
  session->meta.source_session_id = std::string(session_id);
  session->meta.source_provider = std::string(provider);

  const std::string prefix = output_prefix.value_or(std::string(session_id));
  const bool vintu = format == "vintu" || format == "both";
  const bool json = format == "json" || format == "both";
  if (!vintu && !json) {
    return fail("Unsupported format: " + std::string(format) + ". Use 'json', 'vintu', or 'both'");
  }

  ExportResult result;
  if (vintu) {
    const std::string path = prefix + ".vintu";
    if (auto written = format::write_vintu_file(path, path, *session); !written) {
      return fail(std::move(written.error()));
    }
    result.files.push_back(path);
  }
  // With "both" a failure here still leaves the finished ".vintu" file in place.
  if (json) {
    const std::string path = prefix + ".json";
    if (auto written = format::write_json_file(path, *session); !written) {
      return fail(std::move(written.error()));
    }
    result.files.push_back(path);
  }
  return result;
}

}  // namespace trovane
