// Member lookup on Claude Code records and the speaker rule shared by listing and
// reading.
#include "providers/claude/record_fields.hpp"

namespace trovane::claude {

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto& object = value.get_ref<const json::Value::object_t&>();
  const auto it = object.find(key);
  // The result points into `value` itself, so it must not outlive that value or a change to its
  // members.
  return it == object.end() ? nullptr : &it->second;
}

const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

Speaker record_speaker(const json::Value& record) {
  // Presence is tested apart from the text, so a "type" that is null or a number still ends in
  // None: {"type": 5, "message": {"role": "user"}} never reaches the role.
  if (member(record, "type")) {
    const std::string* type = string_member(record, "type");
    if (type && *type == "user") return Speaker::User;
    if (type && *type == "assistant") return Speaker::Assistant;
    return Speaker::None;
  }
  const json::Value* message = member(record, "message");
  // A "message" that is not an object has no members, so it too gives a null role and None.
  const std::string* role = message ? string_member(*message, "role") : nullptr;
  if (role && *role == "user") return Speaker::User;
  if (role && *role == "assistant") return Speaker::Assistant;
  return Speaker::None;
}

}  // namespace trovane::claude
