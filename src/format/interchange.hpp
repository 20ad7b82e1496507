// The interchange files: export of a session to "{prefix}.vintu" (JSON Lines) and/or
// "{prefix}.json" (pretty JSON), and import from either file or by session id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "operations/registry.hpp"
#include "operations/session_ops.hpp"

namespace trovane {

Result<ExportResult> export_session(const Registry& registry, std::string_view provider,
                                    std::string_view session_id,
                                    const std::optional<std::string>& output_prefix,
                                    std::string_view format);

Result<ImportResult> import_into_provider(const Registry& registry, std::string_view provider,
                                          std::string_view file_or_id,
                                          const std::optional<std::string>& to_dir);

}  // namespace trovane
