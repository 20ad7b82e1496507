// The error dialog that every dialog answers when its operation fails: the error's
// outermost message only, in the dialog's language.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "web/dialog_common.hpp"

namespace trovane::web {

std::string error_modal(const Error& error, DialogLanguage language);

}  // namespace trovane::web
