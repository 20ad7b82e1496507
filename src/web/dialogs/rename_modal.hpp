// The rename dialogs: the form that asks for the new title, and the route that
// renames the session and shows the title it now has.
#pragma once

#include <string>
#include <string_view>

#include "operations/registry.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

std::string render_rename_form(std::string_view provider, std::string_view session_id, DialogLanguage lang);
// Renames the session (the title exactly as given) and returns the result dialog, or
// the error dialog.
std::string run_rename(const Registry& registry, std::string_view provider, std::string_view session_id,
                       std::string_view title, DialogLanguage lang);

// GET /modal/rename/{provider}/{session_id} and /modal/rename/exec/{provider}/{session_id}.
Response rename_modal(const Request& request, const ServerContext& context);
Response rename_exec_modal(const Request& request, const ServerContext& context);

}  // namespace trovane::web
