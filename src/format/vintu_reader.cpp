// Reading ".vintu" files leniently: whatever a line cannot give is passed over or
// filled with a fallback, and only unreadable or unparsable lines end the import.
#include <cstdint>
#include <string>

#include "format/vintu_file.hpp"
#include "json/reader.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"

namespace trovane::format {
namespace {

json::Value* member(json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

json::Value take_member(json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? json::Value(nullptr) : std::move(*it);
}

std::optional<std::uint32_t> turn_index_of(const json::Value& value) {
  // Non-negative integers keep their low 32 bits; anything else is no turn index.
  if (value.is_number_unsigned()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// A message line never fails: each field falls back on its own.
TrovaneMessage message_from_line(json::Value& line) {
  TrovaneMessage message;
  if (auto* id = member(line, "id"); id && id->is_string()) {
    message.id = std::move(id->get_ref<std::string&>());
  }
  if (auto* role = member(line, "role"); role && role->is_string()) {
    message.role = role_from_name(role->get_ref<const std::string&>()).value_or(Role::User);
  }
  if (auto* content = member(line, "content"); content && content->is_object()) {
    if (auto blocks = content->find("blocks"); blocks != content->end() && blocks->is_array()) {
      message.content.reserve(blocks->size());
      for (auto& element : *blocks) {
        auto block = ContentBlock::from_value(std::move(element));
        if (block) message.content.push_back(std::move(*block));
      }
    }
  }
  std::optional<DateTime> timestamp;
  if (auto* text = member(line, "timestamp"); text && text->is_string()) {
    if (auto parsed = parse_datetime_strict(text->get_ref<const std::string&>())) {
      timestamp = *parsed;
    }
  }
  message.timestamp = timestamp ? *timestamp : platform::now_utc();
  if (line.contains("metadata")) {
    auto metadata = MessageMetadata::from_value(take_member(line, "metadata"));
    message.metadata = metadata ? std::move(*metadata) : MessageMetadata{};
  }
  if (auto* parent = member(line, "parent_id"); parent && parent->is_string()) {
    message.parent_id = std::move(parent->get_ref<std::string&>());
  }
  if (auto* turn = member(line, "turn_index")) message.turn_index = turn_index_of(*turn);
  return message;
}

}  // namespace

Result<TrovaneSession> read_vintu_file(const std::string& path_text) {
  // Read from start to end without seeking, so that a named pipe imports too.
  auto file = platform::OpenFile::open_stream(path_text);
  if (!file) {
    return fail(std::move(file.error()).context("Failed to open vintu file: " + path_text));
  }
  platform::ForwardLines lines(file->fd());
  std::optional<TrovaneMeta> meta;
  SessionInfo info;
  std::vector<TrovaneMessage> messages;
  for (std::size_t number = 1;; ++number) {
    const std::optional<std::string_view> line = lines.next();
    const auto read_failure = [&] {
      return "Failed to read line " + std::to_string(number) + " from " + path_text;
    };
    if (!line) {
      if (lines.error() != 0) return fail(Error::from_os(lines.error()).context(read_failure()));
      break;
    }
    if (lines.overlong()) {
      return fail(Error("line is longer than " + std::to_string(platform::kMaxLineBytes >> 20) + " MiB")
                      .context(read_failure()));
    }
    // A line that is not valid UTF-8 is never blank, and one that parses is valid
    // UTF-8 already (trimming takes off only whole white-space characters), so only a
    // line that fails to parse needs the UTF-8 pass.
    const std::string_view trimmed = text::trim(*line);
    if (trimmed.empty()) continue;
    auto value = json::parse(trimmed);
    if (!value) {
      if (!text::is_valid_utf8(*line)) {
        return fail(Error("stream did not contain valid UTF-8").context(read_failure()));
      }
      return fail(value.error().to_error().context("Failed to parse JSON at line " +
                                                   std::to_string(number) + " in " + path_text));
    }
    if (!value->is_object()) continue;
    auto* type = member(*value, "type");
    if (!type || !type->is_string()) continue;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "meta") {
      auto read_meta = TrovaneMeta::from_value(take_member(*value, "_trovane"));
      if (!read_meta) return fail(read_meta.error().to_error());
      auto read_info = SessionInfo::from_value(take_member(*value, "session"));
      if (!read_info) return fail(read_info.error().to_error());
      // The last meta line of the file wins, wherever it stands.
      meta = std::move(*read_meta);
      info = std::move(*read_info);
    } else if (kind == "message") {
      messages.push_back(message_from_line(*value));
    }
  }
  if (!meta) return fail("Missing meta line in vintu file");
  return TrovaneSession{std::move(*meta), std::move(info), std::move(messages)};
}

}  // namespace trovane::format
