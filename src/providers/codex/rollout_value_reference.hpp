// Test reference: the rollout text made by building every line as a JSON value and
// writing it compact, which the text writer must match byte for byte.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "model/session.hpp"
#include "providers/codex/rollout_lines.hpp"
#include "providers/codex/timestamp_text.hpp"
#include "providers/codex/turns.hpp"
#include "providers/common/message_text.hpp"
#include "providers/common/tool_results.hpp"

namespace trovane::codex::reference {

// Wraps a payload in the three outer members that each line has. `payload` is taken by value and
// moved in, so callers hand over the object they built.
inline json::Value rollout_line(std::string_view type, const DateTime& time, json::Value payload) {
  json::Value line = json::Value::object();
  line["payload"] = std::move(payload);
  line["timestamp"] = timestamp_text(time);
  line["type"] = std::string(type);
  return line;
}

// The separator goes only between texts, and empty texts count: "a", "", "b" with "\n" give
// "a\n\nb", and no texts give an empty string. The result owns its bytes, unlike the views passed
// in.
inline std::string joined(const std::vector<std::string_view>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

inline json::Value item(std::string text, std::string_view type) {
  json::Value out = json::Value::object();
  out["text"] = std::move(text);
  out["type"] = std::string(type);
  return out;
}

// Used for assistant and system messages. Tool results, images and files give nothing and so leave
// no item; results inside assistant messages were moved to tool messages before this runs.
inline std::optional<json::Value> content_block_to_item(const ContentBlock& block) {
  if (const auto* text = block.as<ContentBlock::Text>()) return item(text->text, "output_text");
  if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
    return item("[Thinking]\n" + thinking->thinking, "output_text");
  }
  if (const auto* use = block.as<ContentBlock::ToolUse>()) {
    // An absent input leaves nothing after "Input: ", while an input of JSON null gives "Input:
    // null". The compact JSON becomes part of a string, so its quotes are escaped once more when
    // the line is written.
    const std::string input = use->input ? json::to_compact(*use->input) : std::string();
    return item(fmt::format("[Tool Use: {} (id={})]\nInput: {}", use->name, use->id, input), "output_text");
  }
  return std::nullopt;
}

// `role` only ever views string literals, so it cannot dangle. `content` starts as an empty array,
// which write_turn takes as a message to skip.
struct Written {
  std::string_view role;
  json::Value content = json::Value::array();
};

// User, developer and tool messages get exactly one item, even with no text in them, so only
// assistant and system messages can come out empty.
inline Written written_content(const TrovaneMessage& message) {
  Written out;
  switch (message.role) {
    case Role::User:
    case Role::Developer:
      out.role = message.role == Role::User ? "user" : "developer";
      out.content.push_back(item(joined(text_block_texts(message.content), "\n"), "input_text"));
      break;
    // Tool output is written under the role "user", with the "[Tool Result]" heading once for the
    // whole message rather than once per text.
    case Role::Tool:
      out.role = "user";
      out.content.push_back(
          item("[Tool Result]\n" + joined(tool_message_texts(message.content), "\n"), "input_text"));
      break;
    case Role::Assistant:
    // A system message is written with the role "assistant"; write_turn still tells the two apart
    // by the message's own role.
    case Role::System:
      out.role = "assistant";
      for (const ContentBlock& block : message.content) {
        if (auto converted = content_block_to_item(block)) out.content.push_back(std::move(*converted));
      }
      break;
  }
  return out;
}

// Appends the turn's lines to `out`.
inline void write_turn(const Turn& turn, const std::string& dir_text, const std::function<std::string()>& new_uuid,
                       std::string& out) {
  const auto write = [&](const json::Value& line) {
    out += json::to_compact(line);
    out += '\n';
  };
  // Drawn once per turn and repeated in its task_started, turn_context and task_complete lines,
  // which ties them together.
  const std::string turn_id = new_uuid();
  // The turn must hold at least one message, as front() and back() on an empty vector are
  // undefined.
  const TrovaneMessage& first = *turn.messages.front();
  const TrovaneMessage& last = *turn.messages.back();

  // The order of the assignments here does not show in the text, where keys stand in byte order:
  // collaboration_mode_kind, started_at, turn_id, type.
  json::Value started = json::Value::object();
  started["type"] = "task_started";
  started["turn_id"] = turn_id;
  started["started_at"] = unix_seconds(first.timestamp);
  started["collaboration_mode_kind"] = "default";
  write(rollout_line("event_msg", first.timestamp, std::move(started)));

  json::Value context = json::Value::object();
  context["turn_id"] = turn_id;
  context["cwd"] = dir_text;
  context["current_date"] = utc_date(first.timestamp);
  context["timezone"] = "Asia/Shanghai";
  write(rollout_line("turn_context", first.timestamp, std::move(context)));

  // Found in a pass of its own, because the agent_message event is written before the message's
  // own line, when it is not yet known whether another assistant message follows.
  const TrovaneMessage* last_assistant = nullptr;
  for (const TrovaneMessage* message : turn.messages) {
    if (message->role == Role::Assistant) last_assistant = message;
  }

  for (const TrovaneMessage* message : turn.messages) {
    Written content = written_content(*message);
    // Skips the events too. If the last assistant message holds just an image, the turn gets no
    // agent_message, and last_agent_message below is empty even if an earlier assistant message
    // had text.
    if (content.content.empty()) continue;
    json::Value payload = json::Value::object();
    payload["type"] = "message";
    payload["role"] = std::string(content.role);
    payload["content"] = std::move(content.content);
    // Tests the message's role, not the written one, so a system message under the role
    // "assistant" gets no phase.
    if (message->role == Role::Assistant) payload["phase"] = "final_answer";

    // Compares addresses, so an earlier message with equal content does not match.
    if (message == last_assistant) {
      json::Value event = json::Value::object();
      event["type"] = "agent_message";
      event["message"] = joined(text_block_texts(message->content), "");
      event["phase"] = "final_answer";
      event["memory_citation"] = nullptr;
      write(rollout_line("event_msg", message->timestamp, std::move(event)));
    }
    write(rollout_line("response_item", message->timestamp, std::move(payload)));
    // The user's event comes after its response_item, the reverse of the agent's. Its texts are
    // joined with nothing between them: blocks "a" and "b" give "ab" here but "a\nb" in the item
    // above.
    if (message->role == Role::User) {
      json::Value event = json::Value::object();
      event["type"] = "user_message";
      event["message"] = joined(text_block_texts(message->content), "");
      event["images"] = json::Value::array();
      event["local_images"] = json::Value::array();
      event["text_elements"] = json::Value::array();
      write(rollout_line("event_msg", message->timestamp, std::move(event)));
    }
  }

  json::Value complete = json::Value::object();
  complete["type"] = "task_complete";
  complete["turn_id"] = turn_id;
  // A turn without an assistant message gets an empty string, not null.
  complete["last_agent_message"] =
      last_assistant ? joined(text_block_texts(last_assistant->content), "") : std::string();
  // Taken from the turn's last message of any role, while duration_ms is a constant and does not
  // follow from the two times.
  complete["completed_at"] = unix_seconds(last.timestamp);
  complete["duration_ms"] = 1000;
  write(rollout_line("event_msg", last.timestamp, std::move(complete)));
}

// The session header line's values.
struct Header {
  std::string id;
  DateTime moment;
  std::string dir_text;
  std::optional<std::string> instructions;
  // reference_header in the test fills these by position, so their order has to stay in step with
  // it.
  std::string branch, commit_hash, cli_version, model_provider;
};

inline json::Value session_meta(const Header& h) {
  json::Value payload = json::Value::object();
  // Missing instructions still write the key, with null; instructions that are present but empty
  // give {"text":""}.
  if (h.instructions) {
    payload["base_instructions"] = json::Value::object({{"text", *h.instructions}});
  } else {
    payload["base_instructions"] = nullptr;
  }
  payload["cli_version"] = h.cli_version;
  payload["cwd"] = h.dir_text;
  payload["git"] = json::Value::object({{"branch", h.branch}, {"commit_hash", h.commit_hash}});
  payload["id"] = h.id;
  payload["model_provider"] = h.model_provider;
  payload["originator"] = "trovane-cli";
  payload["source"] = "cli";
  // The same moment appears twice in the line, here inside the payload and again in the outer
  // timestamp.
  payload["timestamp"] = timestamp_text(h.moment);
  return rollout_line("session_meta", h.moment, std::move(payload));
}

// The whole rollout text of `messages` under the header.
inline std::string rollout_text(const Header& header, const std::vector<TrovaneMessage>& messages,
                                const std::function<std::string()>& new_uuid) {
  std::string out = json::to_compact(session_meta(header));
  out += '\n';
  // Stays empty unless some assistant message holds tool results, and then `all` is the caller's
  // vector. The turns point to messages in `all`, so `split` has to live until the loop ends.
  std::vector<TrovaneMessage> split;
  if (has_assistant_tool_results(messages)) split = with_tool_results_split(messages);
  const std::vector<TrovaneMessage>& all = split.empty() ? messages : split;
  for (const Turn& turn : group_turns(all)) write_turn(turn, header.dir_text, new_uuid, out);
  return out;
}

}  // namespace trovane::codex::reference
