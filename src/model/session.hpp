// A whole conversation in the interchange model: the session record, its messages
// and the role of who speaks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/content_block.hpp"
#include "model/message_metadata.hpp"
#include "model/session_info.hpp"
#include "platform/datetime.hpp"
#include "platform/error.hpp"

namespace trovane {

enum class Role { User, Assistant, Tool, System, Developer };

// "user", "assistant", "tool", "system", "developer".
std::string_view role_name(Role role);
// Exact, case-sensitive match of the names above.
std::optional<Role> role_from_name(std::string_view name);
json::Expected<Role> deserialize_role(json::Reader& reader);

struct TrovaneMessage {
  std::string id;
  Role role = Role::User;
  std::vector<ContentBlock> content;
  DateTime timestamp;
  std::optional<MessageMetadata> metadata;
  std::optional<std::string> parent_id;
  std::optional<std::uint32_t> turn_index;

  friend bool operator==(const TrovaneMessage&, const TrovaneMessage&) = default;

  // Fails only on metadata whose extra cannot be flattened, before writing anything.
  Result<void> serialize_compact(std::string& out) const;
  Result<void> serialize_pretty(json::Writer& writer) const;
  static json::Expected<TrovaneMessage> deserialize(json::Reader& reader);
  // Reader standing before the '[' of the list.
  static json::Expected<std::vector<TrovaneMessage>> deserialize_list(json::Reader& reader);
};

struct TrovaneSession {
  TrovaneMeta meta;
  SessionInfo session;
  std::vector<TrovaneMessage> messages;

  friend bool operator==(const TrovaneSession&, const TrovaneSession&) = default;

  // Every message is checked before anything is written, so a failure leaves the
  // buffer as it was.
  Result<void> serialize_compact(std::string& out) const;
  Result<void> serialize_pretty(json::Writer& writer) const;
  // The same text, handed to `drain` whenever the writer's buffer holds `block` bytes
  // or more after a message, and once more at the end, so that a large session is never
  // held as one text; `drain` takes the buffer's text (and empties it) or fails, which
  // stops the writing with its failure.
  Result<void> serialize_pretty(json::Writer& writer, std::size_t block,
                                const std::function<Result<void>(std::string&)>& drain) const;
  static json::Expected<TrovaneSession> deserialize(json::Reader& reader);
  // The whole-text entry: one session, then only white space.
  static json::Expected<TrovaneSession> deserialize_text(std::string_view text);
  // The same, calling `progress` with the text offset reached after each message (so
  // that a caller can let go of the text before it).
  static json::Expected<TrovaneSession> deserialize_text(std::string_view text,
                                                         const std::function<void(std::size_t)>& progress);
};

}  // namespace trovane
