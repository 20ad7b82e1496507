// Test reference: a rollout line read by parsing each wanted line whole into a value and
// taking its members from there, which the line reader must match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/reader.hpp"
#include "model/session.hpp"
#include "platform/text.hpp"
#include "providers/codex/reading.hpp"
#include "providers/codex/rollout_reader.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex::reference {

inline json::Value* member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline std::optional<std::string> take_string(json::Value& object, std::string_view key) {
  json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::move(value->get_ref<std::string&>());
}

inline Header read_header(json::Value& payload) {
  Header header;
  if (!payload.is_object()) return header;
  header.id = take_string(payload, "id");
  header.cwd = take_string(payload, "cwd");
  if (const auto millis = timestamp_millis(member(payload, "timestamp"))) {
    header.time = DateTime::from_unix_millis(*millis);
  }
  if (json::Value* base = member(payload, "base_instructions")) {
    header.base_instructions = take_string(*base, "text");
  }
  header.model = take_string(payload, "model");
  return header;
}

// The message as it was read, its id and a missing time left as they were made.
inline std::optional<TrovaneMessage> read_message(json::Value& line, const std::optional<std::string>& model) {
  json::Value* payload = member(line, "payload");
  if (payload == nullptr) return std::nullopt;
  const json::Value* type = member(*payload, "type");
  if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "message") {
    return std::nullopt;
  }
  const json::Value* role_value = member(*payload, "role");
  if (role_value == nullptr || !role_value->is_string()) return std::nullopt;
  const std::string& role_text = role_value->get_ref<const std::string&>();
  Role role;
  if (role_text == "user") role = Role::User;
  else if (role_text == "assistant") role = Role::Assistant;
  else if (role_text == "tool") role = Role::Tool;
  else if (role_text == "system") role = Role::System;
  else return std::nullopt;

  TrovaneMessage message;
  message.role = role;
  json::Value* content = member(*payload, "content");
  if (content == nullptr) return std::nullopt;
  if (content->is_string()) {
    message.content.emplace_back(ContentBlock::Text{std::move(content->get_ref<std::string&>())});
  } else if (content->is_array()) {
    for (const json::Value& item : *content) {
      if (auto block = content_item_text(item)) message.content.push_back(std::move(*block));
    }
    if (message.content.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }

  if (role == Role::User) {
    std::string joined;
    for (const ContentBlock& block : message.content) {
      if (const auto* text = block.as<ContentBlock::Text>()) joined += text->text;
    }
    if (is_injected_context(joined)) return std::nullopt;
  }

  std::optional<DateTime> time;
  if (const json::Value* ts = member(line, "timestamp"); ts && ts->is_string()) {
    time = parse_timestamp(ts->get_ref<const std::string&>());
  }
  if (time) message.timestamp = *time;

  MessageMetadata metadata;
  metadata.source = SourceMetadata{"codex", std::nullopt, role_text};
  metadata.model = model;
  metadata.extra = json::Value::object();
  if (const json::Value* phase = member(*payload, "phase"); phase && phase->is_string()) {
    metadata.extra["phase"] = *phase;
    if (phase->get_ref<const std::string&>() == "commentary" && message.content.size() == 1) {
      if (auto* text = message.content.front().as<ContentBlock::Text>()) {
        message.content.front() = ContentBlock::Thinking{std::move(text->text), std::nullopt};
      }
    }
  }
  message.metadata = std::move(metadata);
  return message;
}

// What a line gave: a read failure (not UTF-8), nothing, a header or a message.
struct BadUtf8 {};
struct Nothing {};
using LineResult = std::variant<BadUtf8, Nothing, Header, TrovaneMessage>;

// One line (not blank) as the reading took it, with `model` the model above it.
inline LineResult read_line(std::string_view line, const std::optional<std::string>& model) {
  if (!text::is_valid_utf8(line)) return BadUtf8{};
  const auto kinds = scan_line_kinds(line);
  if (!kinds || !kinds->type) return Nothing{};
  const bool is_meta = *kinds->type == "session_meta";
  if (!is_meta && !(*kinds->type == "response_item" && kinds->payload_type == "message")) return Nothing{};
  auto value = json::parse(line);
  if (!value) return Nothing{};
  if (is_meta) {
    json::Value* payload = member(*value, "payload");
    if (payload == nullptr) return Nothing{};
    return read_header(*payload);
  }
  if (auto message = read_message(*value, model)) return std::move(*message);
  return Nothing{};
}

}  // namespace trovane::codex::reference
