// The Claude Code records a new session file is made of, written straight as compact
// JSON text with their keys in byte order; the values the agent needs to resume it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What one message record is written from: a message whole, or a piece of one (a run
// of its blocks under a role of its own), looked at in place rather than copied out.
struct RecordSource {
  const TrovaneMessage* message = nullptr;  // gives the time
  std::span<const ContentBlock> blocks;
  Role role = Role::User;
  const MessageMetadata* metadata = nullptr;
  // Tool results among `blocks` that are left out, by their places in `blocks` in
  // ascending order: empty but where an output answers a call that was never written.
  std::vector<std::uint32_t> dropped;

  static RecordSource whole(const TrovaneMessage& message);
};

// A message record with the ids it takes, drawn when it was planned. The ids' texts
// stand in a text shared by the records planned together (see MessageRecords::plan), so
// that planning a record allocates nothing of its own.
struct PlannedRecord {
  // A piece of the shared text.
  struct Id {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::string_view in(std::string_view ids) const { return ids.substr(at, size); }
  };
  RecordSource source;
  Id uuid;
  bool has_parent = false;  // whether a record was written just before
  Id parent_uuid;           // its uuid
  Id reply_id;              // an assistant record's message id
  Id tool_use_id;           // a tool message's result that names no call of its own (or empty)
  Id prompt_id;             // a user record's prompt id
};

// Plans the message records of one import, each linked to the record written before
// it; a planned record is written on any thread. `reply_id` carries the "msg_" id of
// the reply being planned: the agent writes one record per block of a reply, all with
// one message id, and rejoins on resume only records that share it. An assistant
// message draws a new id when no reply is open and keeps the open one otherwise; any
// other message ends the reply.
class MessageRecords {
 public:
  explicit MessageRecords(const RecordContext& context);

  // Draws the record's ids in the order of the file: its uuid, then the reply id an
  // assistant message opens, or the tool-use id and the prompt id a user record takes.
  // Their texts are appended to `ids`, which must be kept for append(). The source's
  // message must outlive the planned record.
  PlannedRecord plan(RecordSource source, std::string& ids);
  // Appends the planned record to `out`, without its line feed; `ids` is the text its
  // ids were appended to.
  void append(std::string& out, const PlannedRecord& record, std::string_view ids) const;

 private:
  const RecordContext& context_;
  // {"cwd":...,"entrypoint":"cli","gitBranch":...,"isSidechain":false,"message":
  // the same for every record of the import.
  std::string head_;
  bool has_previous_ = false;
  std::string previous_uuid_;
  std::string reply_id_;
};

// Appends `prefix` followed by the first 20 hexadecimal digits of a UUID text without
// hyphens.
void append_prefixed_id(std::string& out, std::string_view prefix, std::string_view uuid);
// {"input_tokens":n|null,"output_tokens":n|null}; the total is not Claude's.
void append_claude_usage(std::string& out, const TokenUsage& usage);

}  // namespace trovane::claude
