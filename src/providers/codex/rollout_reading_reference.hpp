// Test reference: a rollout line read by parsing each wanted line whole into a value and
// taking its members from there, which the line reader must match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/object_walk.hpp"
#include "json/reader.hpp"
#include "model/session.hpp"
#include "platform/text.hpp"
#include "providers/codex/reading.hpp"
#include "providers/codex/rollout_reader.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex::reference {

// One element of a message's `content`: input_text and output_text with a string
// `text`, and refusal (its text, or "[refused]"), give a text block; all else nothing.
inline std::optional<ContentBlock> content_item_text(const json::Value& item) {
  if (!item.is_object()) return std::nullopt;
  const auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return std::nullopt;
  const std::string& kind = type->get_ref<const std::string&>();
  const auto text = item.find("text");
  const bool has_text = text != item.end() && text->is_string();
  if (kind == "input_text" || kind == "output_text") {
    if (!has_text) return std::nullopt;
    return ContentBlock::Text{text->get<std::string>()};
  }
  if (kind == "refusal") return ContentBlock::Text{has_text ? text->get<std::string>() : "[refused]"};
  return std::nullopt;
}

// Reads one key's value kind: the string it holds, or nothing for another kind.
inline std::optional<std::optional<std::string>> scan_string_value(json::Reader& r) {
  if (r.peek_ws() == '"') {
    auto s = r.read_string();
    if (!s) return std::nullopt;
    return std::optional<std::string>(std::move(*s));
  }
  if (!r.skip_value()) return std::nullopt;
  return std::optional<std::string>{};
}

// The top-level `type` of a rollout line and, when `payload` is an object, its `type`:
// found without building the line's value. Nothing when the scan meets malformed JSON.
struct LineKinds {
  std::optional<std::string> type;
  std::optional<std::string> payload_type;
};
inline std::optional<LineKinds> scan_line_kinds(std::string_view line) {
  json::Reader r(line);
  LineKinds kinds;
  if (r.peek_ws() != '{') {
    if (!r.skip_value() || !r.finish()) return std::nullopt;
    return kinds;
  }
  std::string key_text;
  const bool ok = json::read_object(r, key_text, [&](std::string_view key) {
    if (key == "type") {
      auto value = scan_string_value(r);
      if (!value) return false;
      kinds.type = std::move(*value);
      return true;
    }
    if (key == "payload") {
      // A repeated key counts by its last value, as in a full parse.
      kinds.payload_type.reset();
      if (r.peek_ws() != '{') return r.skip_value().has_value();
      return json::read_object(r, key_text, [&](std::string_view inner) {
        if (inner != "type") return r.skip_value().has_value();
        auto value = scan_string_value(r);
        if (!value) return false;
        kinds.payload_type = std::move(*value);
        return true;
      });
    }
    return r.skip_value().has_value();
  });
  if (!ok || !r.finish()) return std::nullopt;
  return kinds;
}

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
  if (role_text == "user")
    role = Role::User;
  else if (role_text == "assistant")
    role = Role::Assistant;
  else if (role_text == "tool")
    role = Role::Tool;
  else if (role_text == "system")
    role = Role::System;
  else
    return std::nullopt;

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
