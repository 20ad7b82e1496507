// The workspace history dialog: every remembered workspace, most recently viewed
// first; picking one opens the page for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/transport/http.hpp"

namespace trovane::web {

// The text as the body of a single-quoted script string: backslash, apostrophe, line
// feed and carriage return escaped, in that order; nothing else changed.
std::string single_quoted_script_text(std::string_view text);

// Reads the remembered workspaces; the error dialog when they cannot be read.
std::string render_workspace_history(const std::optional<std::string>& lang);

// GET /modal/workspaces.
Response workspaces_modal(const Request& request, const ServerContext& context);

}  // namespace trovane::web
