// Turning messages into Codex turns. A turn is written as its start event, its
// context, each message's item with the events Codex shows, and its completion, each
// line as text straight from the messages: the joined and prefixed texts are escaped
// piece by piece rather than put together first.
#include "providers/codex/turns.hpp"

#include <algorithm>

#include "json/writer.hpp"
#include "providers/common/message_text.hpp"

namespace trovane::codex {

namespace {

// Text, thinking and tool-use blocks give an item; the others are dropped.
bool gives_item(const ContentBlock& block) {
  return block.as<ContentBlock::Text>() || block.as<ContentBlock::Thinking>() || block.as<ContentBlock::ToolUse>();
}

// Calls put(piece) with each piece of the item text of a block that gives an item, in
// order. `scratch` holds a tool input's compact text while it is put.
template <class Put>
void item_text_pieces(const ContentBlock& block, std::string& scratch, Put&& put) {
  if (const auto* text = block.as<ContentBlock::Text>()) {
    put(text->text);
  } else if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
    put("[Thinking]\n");
    put(thinking->thinking);
  } else if (const auto* use = block.as<ContentBlock::ToolUse>()) {
    put("[Tool Use: ");
    put(use->name);
    put(" (id=");
    put(use->id);
    put(")]\nInput: ");
    scratch.clear();
    if (use->input) json::append_compact(scratch, *use->input);
    put(scratch);
  }
}

// `prefix` and then the texts joined by `separator`, as one JSON string.
void append_joined(std::string& out, std::string_view prefix, const std::vector<std::string_view>& texts,
                   std::string_view separator) {
  out += '"';
  json::append_escaped(out, prefix);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) json::append_escaped(out, separator);
    json::append_escaped(out, texts[i]);
  }
  out += '"';
}

// One content item: {"text":..,"type":..}, the text given by `put_text`.
template <class PutText>
void append_item(std::string& out, std::string_view type, PutText&& put_text) {
  out += "{\"text\":";
  put_text();
  out += ",\"type\":\"";
  out += type;
  out += "\"}";
}

// The role written for a message's "response_item".
std::string_view written_role(Role role) {
  switch (role) {
    case Role::User:
      return "user";
    case Role::Developer:
      return "developer";
    case Role::Tool:
      return "user";
    case Role::Assistant:
    case Role::System:
      break;
  }
  return "assistant";
}

// Whether the message's "response_item" has any item: only an assistant message
// whose blocks all give none has not.
bool has_items(const TrovaneMessage& message) {
  if (message.role != Role::Assistant && message.role != Role::System) return true;
  return std::any_of(message.content.begin(), message.content.end(), gives_item);
}

// Appends the message's `content` array (the message has items). `text` is the quoted
// and escaped text of the message's one text block, already made for an event, or null
// when the message has several; it stands in for the text it holds.
void append_content(std::string& out, const TrovaneMessage& message, const std::string* text,
                    std::string& scratch) {
  out += '[';
  switch (message.role) {
    case Role::User:
    case Role::Developer:
      append_item(out, "input_text", [&] {
        if (text)
          out += *text;
        else
          append_joined(out, "", text_block_texts(message.content), "\n");
      });
      break;
    case Role::Tool:
      append_item(out, "input_text",
                  [&] { append_joined(out, "[Tool Result]\n", tool_message_texts(message.content), "\n"); });
      break;
    case Role::Assistant:
    case Role::System: {
      bool first = true;
      for (const ContentBlock& block : message.content) {
        if (!gives_item(block)) continue;
        if (!first) out += ',';
        first = false;
        append_item(out, "output_text", [&] {
          if (text && block.as<ContentBlock::Text>()) {
            out += *text;
            return;
          }
          out += '"';
          item_text_pieces(block, scratch, [&](std::string_view piece) { json::append_escaped(out, piece); });
          out += '"';
        });
      }
      break;
    }
  }
  out += ']';
}

// The message's text blocks joined without separator, quoted and escaped, into `out`;
// true when there is at most one, so that the same text is each of them joined any way.
bool quoted_texts(std::string& out, const TrovaneMessage& message) {
  const std::vector<std::string_view> texts = text_block_texts(message.content);
  out.clear();
  append_joined(out, "", texts, "");
  return texts.size() <= 1;
}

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
  if (!gives_item(block)) return std::nullopt;
  std::string text, scratch;
  item_text_pieces(block, scratch, [&](std::string_view piece) { text += piece; });
  json::Value item = json::Value::object();
  item["text"] = std::move(text);
  item["type"] = "output_text";
  return item;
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

Result<void> write_turn(const Turn& turn, const std::string& dir_text, const std::string& turn_id,
                        RolloutSink& sink) {
  const TrovaneMessage& first = *turn.messages.front();
  const TrovaneMessage& last = *turn.messages.back();

  LineText(sink)
      .text("collaboration_mode_kind", "default")
      .integer("started_at", unix_seconds(first.timestamp))
      .text("turn_id", turn_id)
      .text("type", "task_started")
      .end(first.timestamp, "event_msg");
  if (auto r = sink.line_done(); !r) return r;

  // Codex expects a zone name here; the times beside it are all UTC.
  LineText(sink)
      .text("current_date", utc_date(first.timestamp))
      .text("cwd", dir_text)
      .text("timezone", "Asia/Shanghai")
      .text("turn_id", turn_id)
      .end(first.timestamp, "turn_context");
  if (auto r = sink.line_done(); !r) return r;

  const TrovaneMessage* last_assistant = nullptr;
  for (const TrovaneMessage* message : turn.messages) {
    if (message->role == Role::Assistant) last_assistant = message;
  }

  // A message's text goes into its item and its event alike (and the last assistant's
  // into the turn's completion too): escaped once, copied for the others.
  std::string scratch, user_text, agent_text = "\"\"";
  for (const TrovaneMessage* message : turn.messages) {
    if (!has_items(*message)) continue;
    const std::string* single = nullptr;
    if (message == last_assistant) {
      if (quoted_texts(agent_text, *message)) single = &agent_text;
      LineText(sink)
          .json("memory_citation", "null")
          .json("message", agent_text)
          .text("phase", "final_answer")
          .text("type", "agent_message")
          .end(message->timestamp, "event_msg");
      if (auto r = sink.line_done(); !r) return r;
    }
    if (message->role == Role::User && quoted_texts(user_text, *message)) single = &user_text;
    LineText item(sink);
    append_content(item.key("content"), *message, single, scratch);
    if (message->role == Role::Assistant) item.text("phase", "final_answer");
    item.text("role", written_role(message->role))
        .text("type", "message")
        .end(message->timestamp, "response_item");
    if (auto r = sink.line_done(); !r) return r;
    if (message->role == Role::User) {
      LineText(sink)
          .json("images", "[]")
          .json("local_images", "[]")
          .json("message", user_text)
          .json("text_elements", "[]")
          .text("type", "user_message")
          .end(message->timestamp, "event_msg");
      if (auto r = sink.line_done(); !r) return r;
    }
  }

  LineText(sink)
      .integer("completed_at", unix_seconds(last.timestamp))
      .integer("duration_ms", 1000)
      .json("last_agent_message", agent_text)
      .text("turn_id", turn_id)
      .text("type", "task_complete")
      .end(last.timestamp, "event_msg");
  return sink.line_done();
}

}  // namespace trovane::codex
