// The interchange files: export of a session to "{prefix}.vintu" (JSON Lines) and/or
// "{prefix}.json" (pretty JSON), and import from either file or by session id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "operations/registry.hpp"
#include "operations/session_ops.hpp"

namespace trovane {

// Loads the session (its errors come before any test of `format`), names the given
// provider and id in its meta, and writes "{prefix}.vintu" and/or "{prefix}.json" for
// `format` "vintu", "json" or "both" (the prefix defaults to the session id). Each file
// is written to a temporary file and renamed into place, so a failed export leaves an
// earlier file of that name as it was; with "both", a finished ".vintu" file stays
// when the ".json" step fails. Every target is checked before either is written: a
// folder, a file the user may not write or a name the system refuses fails at once.
// A link is written through; a device or FIFO is written in place.
Result<ExportResult> export_session(const Registry& registry, std::string_view provider,
                                    std::string_view session_id, const std::optional<std::string>& output_prefix,
                                    std::string_view format);

// Reads the whole source first (a ".vintu" or ".json" file by a case-sensitive test of
// the ending, otherwise a session id of the target provider) and only then looks the
// target provider up and calls its import_session with the target directory.
Result<ImportResult> import_into_provider(const Registry& registry, std::string_view provider,
                                          std::string_view file_or_id, const std::optional<std::string>& to_dir);

}  // namespace trovane
