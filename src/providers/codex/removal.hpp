// Removing a Codex session: its rollout file, its index lines and its thread row, as
// one change of the store.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "providers/codex/store_change.hpp"

namespace trovane::codex {

// Declared with the provider (codex_provider.hpp); this form takes the test seams.
Result<void> remove_session(const std::string& session_id, const ChangeHooks& hooks);

}  // namespace trovane::codex
