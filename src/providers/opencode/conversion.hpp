// The messages of a session as OpenCode message and part rows: new ids, roles and the
// parent chain, provider and model, and one part per block, tool calls kept together
// with their results on the assistant message as the agent keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "model/session.hpp"

namespace trovane::opencode {

using IdSource = std::function<std::string(std::string_view prefix)>;

// What the rows of one import are made from: ids, times and pointers into the session,
// so that each row's data text is written straight from its message or block when the
// row is inserted, and nothing but the ids is held for the whole session.
struct PlannedMessage {
  const TrovaneMessage* message = nullptr;
  std::string id;
  std::int64_t time = 0;  // milliseconds
  bool assistant = false;
  std::optional<std::size_t> parent;  // index of the parent's PlannedMessage
};

struct PlannedPart {
  const ContentBlock* block = nullptr;
  std::size_t message = 0;  // index of its PlannedMessage
  std::string id;
  // A call of an assistant message that a later result fills, and that result's time.
  const ContentBlock::ToolResult* result = nullptr;
  std::int64_t result_end = 0;
};

struct ImportPlan {
  std::vector<PlannedMessage> messages;
  std::vector<PlannedPart> parts;

  std::int64_t part_time(const PlannedPart& part) const { return messages[part.message].time + 1; }
};

// Plans the rows of the messages in order, drawing a "msg" id for each message written
// and then a "prt" id for each of its parts.
ImportPlan plan_rows(const std::vector<TrovaneMessage>& messages, const IdSource& new_id);

// The data column of a message row (the message object without "id" and "sessionID") and
// of a part row (the part object without "id", "messageID" and "sessionID"), as compact
// JSON with the keys in byte order, appended to `out`. `directory` is the target
// directory's text.
void append_message_data(std::string& out, const ImportPlan& plan, const PlannedMessage& message,
                         const std::string& directory);
void append_part_data(std::string& out, const ImportPlan& plan, const PlannedPart& part);

struct MessageEntry {
  std::string id;
  std::int64_t time = 0;  // milliseconds
  json::Value object;     // with id and sessionID
};

struct PartEntry {
  std::string id;
  std::string message_id;
  std::int64_t time = 0;  // the message's time plus 1
  json::Value object;     // with id, messageID and sessionID
};

struct ConvertedMessages {
  std::vector<MessageEntry> messages;
  std::vector<PartEntry> parts;
};

// "anthropic" for a model whose name begins with "claude", else "openai".
std::string provider_for_model(const std::optional<std::string>& model);

// The planned rows as whole objects, ids included: the rows' data read back as values.
ConvertedMessages convert_messages(const std::vector<TrovaneMessage>& messages, const std::string& session_id,
                                   const std::string& directory, const IdSource& new_id);

}  // namespace trovane::opencode
