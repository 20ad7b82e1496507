// Reading a Codex rollout file into the interchange record: the session header from
// "session_meta" lines, the conversation from "response_item" messages.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "model/content_block.hpp"

namespace trovane::codex {

// One element of a message's `content`: input_text and output_text with a string
// `text`, and refusal (its text, or "[refused]"), give a text block; all else nothing.
std::optional<ContentBlock> content_item_text(const json::Value& item);

// True for a user message text that carries the agent's own injected context rather
// than something the user wrote.
bool is_injected_context(std::string_view text);

// The top-level `type` of a rollout line and, when `payload` is an object, its `type`:
// found without building the line's value. Nothing when the scan meets malformed JSON.
struct LineKinds {
  std::optional<std::string> type;
  std::optional<std::string> payload_type;
};
std::optional<LineKinds> scan_line_kinds(std::string_view line);

}  // namespace trovane::codex
