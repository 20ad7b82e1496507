// Reading one OpenCode session: its raw records from the database (or, without a
// database, from the storage files), then joined, ordered and converted into the model.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "model/session.hpp"
#include "platform/error.hpp"

namespace trovane::opencode {

struct OpenCodeSessionData {
  json::Value session;
  std::vector<std::pair<std::int64_t, json::Value>> messages;  // (created time, message)
  std::unordered_map<std::string, std::vector<json::Value>> parts_by_message;
};

struct MessageWithParts {
  json::Value message;
  std::int64_t created = 0;
  std::vector<json::Value> parts;
};

// The session's rows from "opencode.db".
Result<OpenCodeSessionData> load_session_from_db(const std::string& session_id);
// The same rows read straight into the session, without holding them as values: what
// data_to_session makes of load_session_from_db, with `now` for missing times.
Result<TrovaneSession> read_session_from_db(const std::string& session_id, DateTime now);
// The same with the number of helper threads the reading may take beside the caller's
// (the one above takes platform::helper_threads()): from three on, the parts are read
// on a connection and a thread of their own while the messages are read.
Result<TrovaneSession> read_session_from_db(const std::string& session_id, DateTime now, std::size_t helpers);
// The same reading without the JSON, counting the readable message and part rows: the
// import's check of what it wrote.
struct RowCounts {
  std::size_t messages = 0;
  std::size_t parts = 0;
};
Result<RowCounts> count_session_rows(const std::string& session_id);
// The session's storage files (used only when there is no database).
Result<OpenCodeSessionData> load_session_from_files(const std::string& session_id);

std::vector<MessageWithParts> attach_parts_to_messages(
    std::vector<std::pair<std::int64_t, json::Value>> messages,
    const std::unordered_map<std::string, std::vector<json::Value>>& parts_by_message);
// Stable, by created time, smaller first.
void sort_records_by_time_asc(std::vector<MessageWithParts>& records);

// One part as a block (nothing for the kinds that carry no conversation content).
std::optional<ContentBlock> part_to_block(const json::Value& part);
// The call of a "tool" part that names its tool (other than "unknown") and call id, which
// stands before the part's result block on an assistant message: the agent keeps a call
// and its output in one part, and an agent the session moves to needs the call to pair
// the output with.
std::optional<ContentBlock> part_call_block(const json::Value& part);
// One message with its parts as a model message; nothing when it is left out.
std::optional<TrovaneMessage> record_to_message(const MessageWithParts& record, DateTime now);
// The raw data as a whole session; `requested_id` stands in for a session without "id".
TrovaneSession data_to_session(OpenCodeSessionData data, const std::string& requested_id, DateTime now);

}  // namespace trovane::opencode
