// Looking up the members of a Claude Code record, and telling message records from
// the bookkeeping records that the agent writes between them.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace trovane::claude {

// The member `key` of `value`, or nullptr when `value` is not an object or lacks it.
const json::Value* member(const json::Value& value, std::string_view key);
// The member's text when it is a JSON string, else nullptr.
const std::string* string_member(const json::Value& value, std::string_view key);

// Who speaks in a record. A "type" of "user" or "assistant" decides; a record without a
// "type" falls back to its message's "role"; a record of any other type ("attachment",
// "api-request-blob", "custom-title"...) is bookkeeping, even when it carries a message.
enum class Speaker { None, User, Assistant };
Speaker record_speaker(const json::Value& record);

}  // namespace trovane::claude
