// The Claude Code records a new session file is made of, written straight as compact
// JSON text with their keys in byte order; the values the agent needs to resume it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Each appends one record's text to `out`, without its line feed.
void append_permission_mode_record(std::string& out, std::string_view session_id);
void append_custom_title_record(std::string& out, std::string_view session_id, std::string_view title);

// Writes the message records of one import, each linked to the record written before
// it. `reply_id` carries the "msg_" id of the reply being written: the agent writes
// one record per block of a reply, all with one message id, and rejoins on resume only
// records that share it. An assistant message draws a new id when no reply is open
// and keeps the open one otherwise; any other message ends the reply.
class MessageRecords {
 public:
  explicit MessageRecords(const RecordContext& context);

  // Appends the record of `message` to `out`, without its line feed.
  void append(std::string& out, const TrovaneMessage& message);

 private:
  void append_user_content(std::string& out, const TrovaneMessage& message);
  void append_assistant_message(std::string& out, const TrovaneMessage& message);
  void append_joined_texts(std::string& out, const std::vector<ContentBlock>& blocks);

  const RecordContext& context_;
  // {"cwd":...,"entrypoint":"cli","gitBranch":...,"isSidechain":false,"message":
  // the same for every record of the import.
  std::string head_;
  std::optional<std::string> parent_uuid_;
  std::string reply_id_;
  std::string joined_;  // reused for the joined texts of a message
};

// `prefix` followed by the first 20 hexadecimal digits of a UUID text without hyphens.
std::string prefixed_id(std::string_view prefix, std::string_view uuid);
// {"input_tokens":n|null,"output_tokens":n|null}; the total is not Claude's.
void append_claude_usage(std::string& out, const TokenUsage& usage);

}  // namespace trovane::claude
