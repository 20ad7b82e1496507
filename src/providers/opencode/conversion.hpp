// The messages of a session as OpenCode message and part objects: new ids, roles and the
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

using IdSource = std::function<std::string(std::string_view prefix)>;

// The text under `key` in the message's metadata extra, when it is a JSON string.
std::optional<std::string> metadata_extra_string(const TrovaneMessage& message, std::string_view key);
// "anthropic" for a model whose name begins with "claude", else "openai".
std::string provider_for_model(const std::optional<std::string>& model);

// Converts the messages in order. `directory` is the target directory's text.
ConvertedMessages convert_messages(const std::vector<TrovaneMessage>& messages,
                                   const std::string& session_id, const std::string& directory,
                                   const IdSource& new_id);

}  // namespace trovane::opencode
