// Reading only the members of a Claude Code record that the listing looks at, while
// refusing exactly the lines that a full parse refuses.
#pragma once

#include <string_view>

#include "json/value.hpp"

namespace trovane::claude {

// Parses `line` as one JSON text into `out`, keeping of a top-level object only the
// members "type", "sessionId", "cwd", "timestamp", "customTitle", "isMeta" and, when
// `with_message`, "message"; every other member, and any value that is not an object
// (which gives null), is checked without being built. False exactly when json::parse
// would fail; the kept members are those parse would give (the last of repeated keys).
bool read_listing_fields(std::string_view line, bool with_message, json::Value& out);

}  // namespace trovane::claude
