// Reading a whole Claude Code session file into the interchange record, and the
// mapping of the agent's content blocks onto content blocks of the model.
#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"
#include "model/content_block.hpp"
#include "platform/error.hpp"

namespace trovane::claude {

// One element of a content array already parsed as a value: text, thinking, tool_use and
// tool_result blocks with their needed members; nothing for any other element. (A file
// is read through read_record, which maps its blocks by the same rules.)
std::optional<ContentBlock> claude_block_to_content(json::Value block);
// A JSON string as it is; any other value as its compact JSON text.
std::string tool_result_text(const json::Value& value);
// True when every element is an object whose "type" is the string "tool_result".
bool is_all_tool_results(const json::Value& elements);
// The context put around a failure to open a session file.
Error open_session_context(Error cause, const std::string& source_path);

}  // namespace trovane::claude
