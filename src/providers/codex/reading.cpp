// Streams a rollout file into a TrovaneSession. Only "session_meta" and message
// "response_item" lines are built into values; every other line is recognised by a
// scan of its kinds, which is what keeps a large rollout cheap to read.
#include "providers/codex/reading.hpp"

#include <cerrno>
#include <fmt/format.h>

#include "json/reader.hpp"
#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

namespace {

json::Value* member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> take_string(json::Value& object, std::string_view key) {
  json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::move(value->get_ref<std::string&>());
}

// The values the last "session_meta" line gives.
struct Header {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<DateTime> time;  // whole milliseconds
  std::optional<std::string> base_instructions;
  std::optional<std::string> model;
};

Header read_header(json::Value& payload) {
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

std::optional<TrovaneMessage> read_message(json::Value& line, const std::optional<std::string>& model) {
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
  message.timestamp = time ? *time : platform::now_utc();
  message.id = platform::uuid_v4();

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

// Reads one key's value kind: the string it holds, or nothing for another kind.
std::optional<std::optional<std::string>> scan_string_value(json::Reader& r) {
  if (r.peek_ws() == '"') {
    auto s = r.read_string();
    if (!s) return std::nullopt;
    return std::optional<std::string>(std::move(*s));
  }
  if (!r.skip_value()) return std::nullopt;
  return std::optional<std::string>{};
}

// Scans the object at the cursor ('{' next), calling `on_key` after each key's colon;
// `on_key` reads or skips the value and returns false on malformed input.
template <class OnKey>
bool scan_object(json::Reader& r, const OnKey& on_key) {
  r.eat();
  bool first = true;
  std::string key;
  while (true) {
    auto more = r.next_key(first, key);
    if (!more) return false;
    if (!*more) break;
    if (!r.colon()) return false;
    if (!on_key(key)) return false;
  }
  return r.end_object().has_value();
}

}  // namespace

std::optional<ContentBlock> content_item_text(const json::Value& item) {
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

bool is_injected_context(std::string_view text) {
  for (std::string_view marker : {"<INSTRUCTIONS>", "<environment_context>", "<permissions instructions>",
                                  "<skills_instructions>", "<collaboration_mode>"}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return text.starts_with("# AGENTS.md instructions for");
}

std::optional<LineKinds> scan_line_kinds(std::string_view line) {
  json::Reader r(line);
  LineKinds kinds;
  if (r.peek_ws() != '{') {
    if (!r.skip_value() || !r.finish()) return std::nullopt;
    return kinds;
  }
  const bool ok = scan_object(r, [&](const std::string& key) {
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
      return scan_object(r, [&](const std::string& inner) {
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

Result<TrovaneSession> read_session(const std::string& source_path) {
  const auto open_failed = [&](Error cause) {
    return fail(std::move(cause).context(fmt::format("Failed to open Codex session: {}", source_path)));
  };
  auto file = platform::OpenFile::open(source_path);
  if (!file) return open_failed(std::move(file.error()));
  if (file->is_directory()) return open_failed(Error::from_os(EISDIR));

  Header header;
  std::optional<std::string> model;
  std::vector<TrovaneMessage> messages;
  platform::ForwardLines lines(file->fd());
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    // Passing over a line too long to hold would lose a message without a word.
    if (lines.overlong()) {
      return fail(platform::overlong_line_error(number, source_path));
    }
    if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
    if (text::trim(*line).empty()) continue;
    // Lines of any other kind are passed over whether or not they parse, so a scan
    // that tells their kind decides them as a full parse would.
    const auto kinds = scan_line_kinds(*line);
    if (!kinds || !kinds->type) continue;
    const bool is_meta = *kinds->type == "session_meta";
    if (!is_meta && !(*kinds->type == "response_item" && kinds->payload_type == "message")) continue;
    auto value = json::parse(*line);
    if (!value) continue;
    if (is_meta) {
      json::Value* payload = member(*value, "payload");
      if (payload == nullptr) continue;
      header = read_header(*payload);
      model = header.model;
    } else if (auto message = read_message(*value, model)) {
      messages.push_back(std::move(*message));
    }
  }
  if (lines.error()) return fail(Error::from_os(lines.error()));

  TrovaneSession session;
  session.meta.version = "1.0";
  session.meta.converted_from = "codex";
  session.meta.converted_at = platform::now_utc();
  session.meta.trovane_version = "0.1.4";
  session.meta.source_session_id = header.id.value_or("");
  session.meta.source_provider = "codex";
  session.meta.converted_by = "trovane-cli";
  session.session.id = header.id ? *header.id : platform::uuid_v4();
  session.session.project_dir = header.cwd;
  session.session.created_at = header.time;
  session.session.last_active_at = header.time;
  if (header.base_instructions) {
    TrovaneMessage system;
    system.id = platform::uuid_v4();
    system.role = Role::System;
    system.content.emplace_back(ContentBlock::Text{*header.base_instructions});
    system.timestamp = header.time ? *header.time : platform::now_utc();
    MessageMetadata metadata;
    metadata.source = SourceMetadata{"codex", std::nullopt, "developer"};
    metadata.extra = json::Value::object();
    metadata.extra["type"] = "base_instructions";
    system.metadata = std::move(metadata);
    system.turn_index = 0;
    messages.insert(messages.begin(), std::move(system));
  }
  session.messages = std::move(messages);
  return session;
}

}  // namespace trovane::codex
