// Test reference: reading Claude Code records by parsing each line into a whole value and
// picking members out of it, which the direct record reader must match.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/reading.hpp"
#include "providers/claude/record_fields.hpp"
#include "providers/claude/record_reader.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude::reference {

// True when the member is the JSON value true.
inline bool is_true_member(const json::Value& value, std::string_view key) {
  // The string "true" or the number 1 does not count, and a missing member reads as false.
  const json::Value* m = member(value, key);
  return m && m->is_boolean() && m->get<bool>();
}

// The member's string, moved out of the value; nullopt when it is not a string.
inline std::optional<std::string> take_string(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  if (it == map.end() || !it->second.is_string()) return std::nullopt;
  // The key stays in the object and its value is still a string, but with unspecified content, so
  // each member can be taken only once.
  return std::move(it->second.get_ref<std::string&>());
}

// The pointer leads into `object` itself, so it can be moved from, and it holds only while that
// member stays in place. A member that is JSON null still gives a pointer; nullptr means no such
// key or no object.
inline json::Value* mutable_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// A JSON string as it is; any other value as its compact JSON text.
inline std::string tool_result_text(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::to_compact(value);
}

// True when every element is an object whose "type" is the string "tool_result".
inline bool is_all_tool_results(const json::Value& elements) {
  // An empty array passes, as no element contradicts it, so a caller that needs at least one
  // result must check for that itself.
  if (!elements.is_array()) return false;
  for (const json::Value& element : elements) {
    const std::string* type = string_member(element, "type");
    if (!type || *type != "tool_result") return false;
  }
  return true;
}

// One element of a content array: text, thinking, tool_use and tool_result blocks with
// their needed members; nothing for any other element.
inline std::optional<ContentBlock> claude_block_to_content(json::Value block) {
  // `type` points into `block`. Taking other members leaves it intact because only their own
  // strings are moved out.
  const std::string* type = string_member(block, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    auto text = take_string(block, "text");
    if (!text) return std::nullopt;
    return ContentBlock::Text{std::move(*text)};
  }
  if (*type == "thinking") {
    auto thinking = take_string(block, "thinking");
    if (!thinking) return std::nullopt;
    // A missing or non-string signature does not cost the block; only the thinking text is
    // required.
    return ContentBlock::Thinking{std::move(*thinking), take_string(block, "signature")};
  }
  if (*type == "tool_use") {
    // Both members are checked before either is taken, which is what makes the two dereferences
    // below valid.
    if (!string_member(block, "id") || !string_member(block, "name")) return std::nullopt;
    ContentBlock::ToolUse use{*take_string(block, "id"), *take_string(block, "name"), std::nullopt};
    if (json::Value* input = mutable_member(block, "input")) use.input = std::move(*input);
    return use;
  }
  if (*type == "tool_result") {
    auto id = take_string(block, "tool_use_id");
    if (!id) return std::nullopt;
    ContentBlock::ToolResult result{std::move(*id), {}, std::nullopt};
    // Without "content" the result keeps an empty text, while a content of null becomes the text
    // "null".
    if (json::Value* content = mutable_member(block, "content")) {
      result.content =
          content->is_string() ? std::move(content->get_ref<std::string&>()) : json::to_compact(*content);
    }
    // Anything but a boolean leaves the flag unset, which stays distinct from an explicit false.
    if (const json::Value* is_error = member(block, "is_error"); is_error && is_error->is_boolean()) {
      result.is_error = is_error->get<bool>();
    }
    return result;
  }
  return std::nullopt;
}

// The first string found wins for the session id and folder, the last one for the title. Times
// follow file order, not size: stamps of 5, 9 and 7 give first 5 and last 7. A record without a
// readable time changes neither.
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
  // The unsigned case comes first so that counts above the signed 64-bit maximum are kept.
  // Negative numbers and fractions, even 12.0, give no count.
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
    usage = TokenUsage{token_count(*counts, "input_tokens"), token_count(*counts, "output_tokens"), std::nullopt};
  }
  // A "usage" object is enough for metadata even when neither count in it is readable, since
  // `usage` is then set with empty fields.
  if (!model && !reply_id && !usage) return std::nullopt;
  MessageMetadata metadata;
  metadata.source = SourceMetadata{"claude", std::move(reply_id), std::nullopt};
  metadata.model = std::move(model);
  metadata.usage = usage;
  metadata.extra = json::Value::object();
  return metadata;
}

// Runs after take_facts on the same record, which has moved out only members not needed here. A
// record skipped here has therefore still contributed its facts.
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
      // The role must be settled before the loop below moves the elements away, because this test
      // reads their types. A tool_result next to a text block stays User; only a non-empty array
      // of nothing but results becomes Tool.
      role = type && content && content->is_array() && !content->empty() && is_all_tool_results(*content)
                 ? Role::Tool
                 : Role::User;
      break;
  }

  TrovaneMessage out;
  // String content always gives one text block, even when it is empty, whereas an array that
  // yields no usable block drops the message.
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
  // A missing uuid gets a fresh one, and a missing or unreadable time gets the current one, so two
  // readings of such a record differ in these fields.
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
  // The result reports parsing alone: a record that holds no message still returns true and may
  // have changed `facts`.
  auto record = json::parse(line);
  if (!record) return false;
  take_facts(*record, facts);
  if (auto message = record_message(*record)) messages.push_back(std::move(*message));
  return true;
}

inline Result<TrovaneSession> read_session(const std::string& source_path) {
  auto file = platform::OpenFile::open(source_path);
  if (!file) return fail(open_session_context(std::move(file.error()), source_path));
  // Refused before any line is read; a directory reports the system's own error for it, other
  // kinds a plain message.
  if (!file->is_regular()) {
    Error cause = file->is_directory() ? Error::from_os(EISDIR) : Error("not a regular file");
    return fail(open_session_context(std::move(cause), source_path));
  }
  platform::ForwardLines lines(file->fd());
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
  // Blank and unparsable lines are counted too, because `continue` still runs the increment, so
  // the number in the error matches the line's place in the file.
  for (std::size_t number = 1;; ++number) {
    // No line means either the end of the file or a read error; the check after the loop tells
    // them apart.
    const auto line = lines.next();
    if (!line) break;
    if (lines.overlong()) {
      return fail(
          fmt::format("Line {} of {} is longer than {} MiB", number, source_path, platform::kMaxLineBytes >> 20));
    }
    if (text::trim(*line).empty()) continue;
    auto record = json::parse(*line);
    if (!record) {
      // A line of broken JSON is skipped, but one that is not valid UTF-8 fails the whole reading.
      // The bytes are examined only after parsing has failed.
      if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
      continue;
    }
    take_facts(*record, facts);
    if (auto message = record_message(*record)) messages.push_back(std::move(*message));
  }
  // A read error discards the messages gathered so far instead of returning a shortened session.
  if (lines.error()) return fail(Error::from_os(lines.error()));

  return session_of(std::move(facts), std::move(messages));
}

}  // namespace trovane::claude::reference
