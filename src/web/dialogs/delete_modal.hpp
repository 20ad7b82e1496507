// The delete dialogs: the confirmation, and the route that removes the session and
// says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "operations/registry.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

std::string render_delete_confirmation(std::string_view provider, std::string_view session_id,
                                       DialogLanguage lang);
// Removes the session and returns the result dialog, or the error dialog.
std::string run_delete(const Registry& registry, std::string_view provider, std::string_view session_id,
                       DialogLanguage lang);

// GET /modal/delete/{provider}/{session_id} and /modal/delete/exec/{provider}/{session_id}.
Response delete_modal(const Request& request, const ServerContext& context);
Response delete_exec_modal(const Request& request, const ServerContext& context);

}  // namespace trovane::web
