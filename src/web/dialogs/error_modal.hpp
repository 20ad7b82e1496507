// The error dialog that every dialog answers when its operation fails: the error's
// outermost message only, in the dialog's language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "web/dialogs/dialog_common.hpp"
#include "web/transport/http.hpp"

namespace trovane::web {

// `ids` are the request's ids the message may echo (see shown_message).
std::string error_modal(const Error& error, DialogLanguage language,
                        const std::vector<std::string_view>& ids = {});

// A request a dialog refuses before any operation runs (an id that names a path): the
// error dialog with `message`, as a 400 answer.
Response refused_dialog(const std::string& message, DialogLanguage language,
                        const std::vector<std::string_view>& ids = {});

// How every dialog route refuses a path-like id in its path: the refused dialog, in the
// language the query asks for, echoing the path's ids.
Response refuse_id_in_dialog(const std::string& message, const Request& request, const ServerContext&);

}  // namespace trovane::web
