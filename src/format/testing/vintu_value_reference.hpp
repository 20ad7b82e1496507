// The reading of a ".vintu" line through a whole parsed value: the reference the direct
// line reader, which reads lines straight into the message, is held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/vintu_line.hpp"
#include "json/reader.hpp"

namespace trovane::format::reference {

namespace detail {

inline json::Value* member(json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline json::Value take_member(json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? json::Value(nullptr) : std::move(*it);
}

inline std::optional<std::uint32_t> turn_index_of(const json::Value& value) {
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

inline void message_from_line(json::Value& line, VintuLine& out) {
  TrovaneMessage& message = out.message;
  if (auto* id = member(line, "id"); id && id->is_string()) message.id = std::move(id->get_ref<std::string&>());
  if (auto* role = member(line, "role"); role && role->is_string()) {
    message.role = role_from_name(role->get_ref<const std::string&>()).value_or(Role::User);
  }
  if (auto* content = member(line, "content"); content && content->is_object()) {
    if (auto blocks = content->find("blocks"); blocks != content->end() && blocks->is_array()) {
      for (auto& element : *blocks) {
        auto block = ContentBlock::from_value(std::move(element));
        if (block) message.content.push_back(std::move(*block));
      }
    }
  }
  if (auto* text = member(line, "timestamp"); text && text->is_string()) {
    if (auto parsed = parse_datetime_strict(text->get_ref<const std::string&>())) out.timestamp = *parsed;
  }
  if (line.contains("metadata")) {
    auto metadata = MessageMetadata::from_value(take_member(line, "metadata"));
    message.metadata = metadata ? std::move(*metadata) : MessageMetadata{};
  }
  if (auto* parent = member(line, "parent_id"); parent && parent->is_string()) {
    message.parent_id = std::move(parent->get_ref<std::string&>());
  }
  if (auto* turn = member(line, "turn_index")) message.turn_index = turn_index_of(*turn);
}

}  // namespace detail

// The same contract as read_vintu_line.
inline bool read_vintu_line(std::string_view line, VintuLine& out) {
  out = VintuLine{};
  auto value = json::parse(line);
  if (!value) return false;
  if (!value->is_object()) return true;
  auto* type = detail::member(*value, "type");
  if (!type || !type->is_string()) return true;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "meta") {
    out.kind = VintuLine::Kind::Meta;
    out.meta = TrovaneMeta::from_value(detail::take_member(*value, "_trovane"));
    out.info = SessionInfo::from_value(detail::take_member(*value, "session"));
  } else if (kind == "message") {
    out.kind = VintuLine::Kind::Message;
    detail::message_from_line(*value, out);
  }
  return true;
}

}  // namespace trovane::format::reference
