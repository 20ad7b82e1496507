// Test support: reading Claude Code records by parsing each line into a whole value and
// picking members out of it, the way the reader worked before it read records directly.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/reading.hpp"
#include "providers/claude/record_fields.hpp"
#include "providers/claude/record_reader.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude::reference {

// The member's string, moved out of the value; nullopt when it is not a string.
inline std::optional<std::string> take_string(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  if (it == map.end() || !it->second.is_string()) return std::nullopt;
  return std::move(it->second.get_ref<std::string&>());
}

inline json::Value* mutable_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

inline void take_facts(json::Value& record, SessionFacts& facts) {
  if (!facts.session_id) facts.session_id = take_string(record, "sessionId");
  if (!facts.cwd) facts.cwd = take_string(record, "cwd");
  if (const json::Value* time = member(record, "timestamp")) {
    if (const auto millis = json_time_millis(*time)) {
      if (!facts.first_time) facts.first_time = millis;
      facts.last_time = millis;
    }
  }
  const std::string* type = string_member(record, "type");
  if (type && *type == "custom-title") {
    if (auto title = take_string(record, "customTitle")) facts.title = std::move(title);
  }
}

inline std::optional<std::uint64_t> token_count(const json::Value& usage, std::string_view key) {
  const json::Value* count = member(usage, key);
  if (!count) return std::nullopt;
  if (count->is_number_unsigned()) return count->get<std::uint64_t>();
  if (count->is_number_integer() && count->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(count->get<std::int64_t>());
  }
  return std::nullopt;
}

inline std::optional<MessageMetadata> message_metadata(json::Value& message) {
  std::optional<std::string> model = take_string(message, "model");
  std::optional<std::string> reply_id = take_string(message, "id");
  std::optional<TokenUsage> usage;
  if (const json::Value* counts = member(message, "usage"); counts && counts->is_object()) {
    usage = TokenUsage{token_count(*counts, "input_tokens"), token_count(*counts, "output_tokens"),
                       std::nullopt};
  }
  if (!model && !reply_id && !usage) return std::nullopt;
  MessageMetadata metadata;
  metadata.source = SourceMetadata{"claude", std::move(reply_id), std::nullopt};
  metadata.model = std::move(model);
  metadata.usage = usage;
  metadata.extra = json::Value::object();
  return metadata;
}

inline std::optional<TrovaneMessage> record_message(json::Value& record) {
  if (is_true_member(record, "isMeta")) return std::nullopt;
  const std::string* type = string_member(record, "type");
  if (type && (*type == "permission-mode" || *type == "file-history-snapshot")) return std::nullopt;
  json::Value* message = mutable_member(record, "message");
  if (!message) return std::nullopt;
  json::Value* content = mutable_member(*message, "content");

  Role role = Role::User;
  switch (record_speaker(record)) {
    case Speaker::None:
      return std::nullopt;
    case Speaker::Assistant:
      role = Role::Assistant;
      break;
    case Speaker::User:
      role = type && content && content->is_array() && !content->empty() &&
                     is_all_tool_results(*content)
                 ? Role::Tool
                 : Role::User;
      break;
  }

  TrovaneMessage out;
  if (content && content->is_string()) {
    out.content.emplace_back(ContentBlock::Text{std::move(content->get_ref<std::string&>())});
  } else if (content && content->is_array()) {
    for (json::Value& element : *content) {
      if (auto block = claude_block_to_content(std::move(element))) {
        out.content.push_back(std::move(*block));
      }
    }
    if (out.content.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  out.role = role;
  auto uuid = take_string(record, "uuid");
  out.id = uuid ? std::move(*uuid) : platform::uuid_v4();
  const json::Value* time = member(record, "timestamp");
  const auto millis = time ? json_time_millis(*time) : std::nullopt;
  out.timestamp = millis ? millis_to_datetime(*millis) : platform::now_utc();
  out.parent_id = take_string(record, "parentUuid");
  out.metadata = message_metadata(*message);
  return out;
}

// One line: false when it does not parse as a whole.
inline bool read_record(std::string_view line, SessionFacts& facts, std::vector<TrovaneMessage>& messages) {
  auto record = json::parse(line);
  if (!record) return false;
  take_facts(*record, facts);
  if (auto message = record_message(*record)) messages.push_back(std::move(*message));
  return true;
}

inline Result<TrovaneSession> read_session(const std::string& source_path) {
  auto file = platform::OpenFile::open(source_path);
  if (!file) return fail(open_session_context(std::move(file.error()), source_path));
  if (!file->is_regular()) {
    Error cause = file->is_directory() ? Error::from_os(EISDIR) : Error("not a regular file");
    return fail(open_session_context(std::move(cause), source_path));
  }
  platform::ForwardLines lines(file->fd());
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    if (lines.overlong()) {
      return fail(fmt::format("Line {} of {} is longer than {} MiB", number, source_path,
                              platform::kMaxLineBytes >> 20));
    }
    if (text::trim(*line).empty()) continue;
    auto record = json::parse(*line);
    if (!record) {
      if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
      continue;
    }
    take_facts(*record, facts);
    if (auto message = record_message(*record)) messages.push_back(std::move(*message));
  }
  if (lines.error()) return fail(Error::from_os(lines.error()));

  TrovaneSession session;
  session.meta.version = "1.0";
  session.meta.converted_from = "claude";
  session.meta.converted_at = platform::now_utc();
  session.meta.trovane_version = "0.1.4";
  session.meta.source_session_id = facts.session_id.value_or("");
  session.meta.source_provider = "claude";
  session.meta.converted_by = "trovane-cli";
  session.session.id = facts.session_id ? *facts.session_id : platform::uuid_v4();
  session.session.title = std::move(facts.title);
  session.session.project_dir = std::move(facts.cwd);
  if (facts.first_time) session.session.created_at = millis_to_datetime(*facts.first_time);
  if (facts.last_time) session.session.last_active_at = millis_to_datetime(*facts.last_time);
  session.messages = std::move(messages);
  return session;
}

}  // namespace trovane::claude::reference
