// Turning messages into Codex turns. A turn is written as its start event, its
// context, each message's item with the events Codex shows, and its completion.
#include "providers/codex/turns.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"
#include "providers/common/message_text.hpp"

namespace trovane::codex {

namespace {

// Turns a flat message list into the sequence of lines written for each turn. The list is first
// cut into runs of pointers into the caller's vector, so that vector must outlive the turns. Each
// run then goes out through the line writer, in message order, and the first write that fails ends
// the turn and returns its error. Block texts are used in two ways: as items inside a message's
// line, and as plain text in the events around it.
std::string joined(const std::vector<std::string_view>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

json::Value item(std::string text, std::string_view type) {
  json::Value out = json::Value::object();
  out["text"] = std::move(text);
  out["type"] = std::string(type);
  return out;
}

// The role written and the items of a message's "response_item".
struct Written {
  std::string_view role;
  json::Value content = json::Value::array();
};

// User, developer and tool messages get exactly one item, even when they hold no text. Only the
// branch that converts block by block can return empty content, which write_turn takes as a sign
// to skip the message.
Written written_content(const TrovaneMessage& message) {
  Written out;
  switch (message.role) {
    case Role::User:
    case Role::Developer:
      out.role = message.role == Role::User ? "user" : "developer";
      out.content.push_back(item(joined(text_block_texts(message.content), "\n"), "input_text"));
      break;
    case Role::Tool:
      out.role = "user";
      // A text block "T" followed by a result "R" becomes "[Tool Result]\nT\nR", written under the
      // user role.
      out.content.push_back(
          item("[Tool Result]\n" + joined(tool_message_texts(message.content), "\n"), "input_text"));
      break;
    case Role::Assistant:
    case Role::System:
      out.role = "assistant";
      for (const ContentBlock& block : message.content) {
        if (auto converted = content_block_to_item(block)) out.content.push_back(std::move(*converted));
      }
      break;
  }
  return out;
}

json::Value empty_array() { return json::Value::array(); }

}  // namespace

std::vector<Turn> group_turns(const std::vector<TrovaneMessage>& messages) {
  std::vector<Turn> turns;
  for (const TrovaneMessage& message : messages) {
    // Skipping before a turn can open means a list of system messages alone gives no turns, and
    // one in the middle of a turn doesn't split it.
    if (message.role == Role::System) continue;
    // The empty check also keeps back() valid below. Assistant, user, assistant gives turns of one
    // and two messages.
    if (message.role == Role::User || turns.empty()) turns.emplace_back();
    turns.back().messages.push_back(&message);
  }
  return turns;
}

std::optional<json::Value> content_block_to_item(const ContentBlock& block) {
  if (const auto* text = block.as<ContentBlock::Text>()) return item(text->text, "output_text");
  if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
    return item("[Thinking]\n" + thinking->thinking, "output_text");
  }
  if (const auto* use = block.as<ContentBlock::ToolUse>()) {
    // A missing input leaves nothing after "Input: ", while a JSON null that is present is written
    // as "null".
    const std::string input = use->input ? json::to_compact(*use->input) : std::string();
    return item(fmt::format("[Tool Use: {} (id={})]\nInput: {}", use->name, use->id, input), "output_text");
  }
  return std::nullopt;
}

// The views point into the blocks' own strings, so the blocks must outlive the result.
std::vector<std::string_view> tool_message_texts(const std::vector<ContentBlock>& blocks) {
  std::vector<std::string_view> texts;
  for (const ContentBlock& block : blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) texts.emplace_back(text->text);
    if (const auto* result = block.as<ContentBlock::ToolResult>()) texts.emplace_back(result->content);
  }
  return texts;
}

Result<void> write_turn(const Turn& turn, const std::string& dir_text,
                        const std::function<std::string()>& new_uuid, const LineWriter& write) {
  // Drawn once, because the start, context and completion lines must carry the same id.
  const std::string turn_id = new_uuid();
  // front() and back() need at least one message, which group_turns ensures for its turns.
  const TrovaneMessage& first = *turn.messages.front();
  const TrovaneMessage& last = *turn.messages.back();

  json::Value started = json::Value::object();
  started["type"] = "task_started";
  started["turn_id"] = turn_id;
  started["started_at"] = unix_seconds(first.timestamp);
  started["collaboration_mode_kind"] = "default";
  if (auto r = write(rollout_line("event_msg", first.timestamp, std::move(started))); !r) return r;

  json::Value context = json::Value::object();
  context["turn_id"] = turn_id;
  context["cwd"] = dir_text;
  context["current_date"] = utc_date(first.timestamp);
  // Codex expects a zone name here; the times beside it are all UTC.
  context["timezone"] = "Asia/Shanghai";
  if (auto r = write(rollout_line("turn_context", first.timestamp, std::move(context))); !r) return r;

  // Found before the main loop because the agent_message event comes ahead of that message's own
  // line, when later messages haven't been looked at yet.
  const TrovaneMessage* last_assistant = nullptr;
  for (const TrovaneMessage* message : turn.messages) {
    if (message->role == Role::Assistant) last_assistant = message;
  }

  for (const TrovaneMessage* message : turn.messages) {
    Written content = written_content(*message);
    // An assistant message of images alone ends here, without line or event, yet it still counts
    // as last_assistant and its time can still close the turn.
    if (content.content.empty()) continue;
    json::Value payload = json::Value::object();
    payload["type"] = "message";
    payload["role"] = std::string(content.role);
    // The items are moved away here, so the events below take their text from the message itself.
    payload["content"] = std::move(content.content);
    if (message->role == Role::Assistant) payload["phase"] = "final_answer";

    if (message == last_assistant) {
      json::Value event = json::Value::object();
      event["type"] = "agent_message";
      event["message"] = joined(text_block_texts(message->content), "");
      event["phase"] = "final_answer";
      event["memory_citation"] = nullptr;
      if (auto r = write(rollout_line("event_msg", message->timestamp, std::move(event))); !r) return r;
    }
    if (auto r = write(rollout_line("response_item", message->timestamp, std::move(payload))); !r) return r;
    if (message->role == Role::User) {
      json::Value event = json::Value::object();
      event["type"] = "user_message";
      // Joined without a separator, unlike the item: blocks "X" and "Y" read "X\nY" in the
      // response_item and "XY" here.
      event["message"] = joined(text_block_texts(message->content), "");
      event["images"] = empty_array();
      event["local_images"] = empty_array();
      event["text_elements"] = empty_array();
      if (auto r = write(rollout_line("event_msg", message->timestamp, std::move(event))); !r) return r;
    }
  }

  json::Value complete = json::Value::object();
  complete["type"] = "task_complete";
  complete["turn_id"] = turn_id;
  // Without an assistant message, or with one that has no text block, this is an empty string and
  // not null.
  complete["last_agent_message"] =
      last_assistant ? joined(text_block_texts(last_assistant->content), "") : std::string();
  complete["completed_at"] = unix_seconds(last.timestamp);
  complete["duration_ms"] = 1000;
  return write(rollout_line("event_msg", last.timestamp, std::move(complete)));
}

}  // namespace trovane::codex
