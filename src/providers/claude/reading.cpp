// Streams a Claude Code session file line by line into a TrovaneSession: each user,
// assistant or tool-result record with usable content becomes one message.
#include "providers/claude/reading.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/session.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "platform/file_lines.hpp"
#include "providers/claude/record_fields.hpp"
#include "providers/claude/record_batches.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude {

using platform::ForwardLines;
using platform::OpenFile;

namespace {

// The member's string, moved out of the value; nullopt when it is not a string.
std::optional<std::string> take_string(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  if (it == map.end() || !it->second.is_string()) return std::nullopt;
  return std::move(it->second.get_ref<std::string&>());
}

json::Value* mutable_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto& map = object.get_ref<json::Value::object_t&>();
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::string tool_result_text(const json::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::to_compact(value);
}

bool is_all_tool_results(const json::Value& elements) {
  if (!elements.is_array()) return false;
  for (const json::Value& element : elements) {
    const std::string* type = string_member(element, "type");
    if (!type || *type != "tool_result") return false;
  }
  return true;
}

std::optional<ContentBlock> claude_block_to_content(json::Value block) {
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
    return ContentBlock::Thinking{std::move(*thinking), take_string(block, "signature")};
  }
  if (*type == "tool_use") {
    if (!string_member(block, "id") || !string_member(block, "name")) return std::nullopt;
    ContentBlock::ToolUse use{*take_string(block, "id"), *take_string(block, "name"), std::nullopt};
    if (json::Value* input = mutable_member(block, "input")) use.input = std::move(*input);
    return use;
  }
  if (*type == "tool_result") {
    auto id = take_string(block, "tool_use_id");
    if (!id) return std::nullopt;
    ContentBlock::ToolResult result{std::move(*id), {}, std::nullopt};
    if (json::Value* content = mutable_member(block, "content")) {
      result.content = content->is_string() ? std::move(content->get_ref<std::string&>())
                                            : json::to_compact(*content);
    }
    if (const json::Value* is_error = member(block, "is_error"); is_error && is_error->is_boolean()) {
      result.is_error = is_error->get<bool>();
    }
    return result;
  }
  return std::nullopt;
}

Error open_session_context(Error cause, const std::string& source_path) {
  return std::move(cause).context("Failed to open Claude session: " + source_path);
}

Result<TrovaneSession> read_session(const std::string& source_path) {
  auto file = OpenFile::open(source_path);
  if (!file) return fail(open_session_context(std::move(file.error()), source_path));
  if (!file->is_regular()) {
    Error cause = file->is_directory() ? Error::from_os(EISDIR) : Error("not a regular file");
    return fail(open_session_context(std::move(cause), source_path));
  }

  ForwardLines lines(file->fd());
  RecordBatches batches;
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    if (lines.overlong()) {
      // A line before it that is not UTF-8 fails the reading first.
      if (batches.finish().bad_utf8) return fail("stream did not contain valid UTF-8");
      return fail(fmt::format("Line {} of {} is longer than {} MiB", number, source_path,
                              platform::kMaxLineBytes >> 20));
    }
    // A line that is not valid UTF-8 is never blank.
    if (text::trim(*line).empty()) continue;
    if (!batches.add(*line)) break;
  }
  RecordsRead read = batches.finish();
  if (read.bad_utf8) return fail("stream did not contain valid UTF-8");
  if (lines.error()) return fail(Error::from_os(lines.error()));
  SessionFacts& facts = read.facts;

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
  session.messages = std::move(read.messages);
  return session;
}

}  // namespace trovane::claude
