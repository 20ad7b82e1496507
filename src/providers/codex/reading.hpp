// Reading a Codex rollout file into the interchange record: the session header from
// "session_meta" lines, the conversation from "response_item" messages.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "model/content_block.hpp"

namespace trovane::codex {

// True for a user message text that carries the agent's own injected context rather
// than something the user wrote.
bool is_injected_context(std::string_view text);

}  // namespace trovane::codex
