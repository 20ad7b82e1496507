// The Claude Code records a new session file is made of, built as JSON values whose
// keys come out in byte order; the values the agent needs to resume the session.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "model/message_metadata.hpp"
#include "model/session.hpp"

namespace trovane::claude {

// What every message record of one import shares.
struct RecordContext {
  std::string session_id;
  std::string cwd;
  std::string git_branch;
  // Draws a new version-4 UUID text (one per record uuid, prompt id, message id...).
  std::function<std::string()> new_uuid;
};

json::Value permission_mode_record(const std::string& session_id);
json::Value custom_title_record(const std::string& session_id, const std::string& title);

// The record of one message, linked to the record written before it; sets `uuid` to
// the new record's uuid. `reply_id` carries the "msg_" id of the reply being written:
// the agent writes one record per block of a reply, all with one message id, and
// rejoins on resume only records that share it. An assistant message draws a new id
// when `reply_id` is empty and keeps the one given otherwise; any other message ends
// the reply and empties it.
json::Value message_record(const RecordContext& context, const TrovaneMessage& message,
                           const std::optional<std::string>& parent_uuid, std::string& uuid,
                           std::string& reply_id);

// `prefix` followed by the first 20 hexadecimal digits of a UUID text without hyphens.
std::string prefixed_id(std::string_view prefix, std::string_view uuid);
// {"input_tokens": n|null, "output_tokens": n|null}; the total is not Claude's.
json::Value usage_to_claude_json(const TokenUsage& usage);

}  // namespace trovane::claude
