// Renaming a Codex session: the name on its index lines and the title of its thread
// row, as one change of the store.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "providers/codex/store_change.hpp"

namespace trovane::codex {

// Declared with the provider (codex_provider.hpp); this form takes the test seams.
Result<void> rename_session(const std::string& session_id, const std::string& title, const ChangeHooks& hooks);

}  // namespace trovane::codex
