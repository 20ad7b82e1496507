// Building each wanted line as a value before taking the few members a session needs
// cost most of a reading: every string and member was a heap allocation. Here the
// members are read straight into the header or the message and every other value is
// only checked, with the reader's own primitives, so that a line is refused exactly
// when parsing it would fail. Lines of the kinds the reading passes over are known
// from their end in the files this program and the agent write, and not read at all.
#include "providers/codex/rollout_reader.hpp"

#include <vector>

#include "json/check_value.hpp"
#include "json/object_members.hpp"
#include "json/reader.hpp"
#include "platform/system.hpp"
#include "providers/codex/reading.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

namespace {

using json::Reader;

struct Scratch {
  std::string key;
  std::string text;
};

// --- Content items ---------------------------------------------------------------

enum class ItemType { Other, Text, Refusal };

// Cursor on the item's '{': appends the text block the item gives, if any.
bool read_item(Reader& r, Scratch& s, std::vector<ContentBlock>& blocks) {
  ItemType type = ItemType::Other;
  std::optional<std::string> text;
  const bool ok = read_object(r, s.key, [&](std::string_view key) {
    if (key == "type") {
      bool is_string = false;
      if (!scratch_string(r, s.text, is_string)) return false;
      type = !is_string                                          ? ItemType::Other
             : s.text == "input_text" || s.text == "output_text" ? ItemType::Text
             : s.text == "refusal"                               ? ItemType::Refusal
                                                                 : ItemType::Other;
      return true;
    }
    if (key == "text") return optional_string(r, text);
    return json::check_value(r).has_value();
  });
  if (!ok) return false;
  if (type == ItemType::Text && text) blocks.emplace_back(ContentBlock::Text{std::move(*text)});
  if (type == ItemType::Refusal) blocks.emplace_back(ContentBlock::Text{text ? std::move(*text) : "[refused]"});
  return true;
}

// --- The payload ------------------------------------------------------------------

enum class ContentKind { Other, Text, Array };

// Every member a header or a message needs, since the line's "type" may stand after
// its payload.
struct Payload {
  bool is_object = false;
  // A message's members.
  bool is_message = false;  // the payload's "type" is "message"
  std::optional<Role> role;
  ContentKind content = ContentKind::Other;
  std::string text;                  // a string content
  std::vector<ContentBlock> blocks;  // the text blocks of an array content
  std::optional<std::string> phase;
  // A header's members.
  std::optional<std::string> id, cwd, timestamp, base_instructions, model;
};

std::optional<Role> role_of(std::string_view text) {
  if (text == "user") return Role::User;
  if (text == "assistant") return Role::Assistant;
  if (text == "tool") return Role::Tool;
  if (text == "system") return Role::System;
  return std::nullopt;
}

bool read_content(Reader& r, Scratch& s, Payload& p) {
  p.text.clear();
  p.blocks.clear();
  const int c = r.peek_ws();
  if (c == '"') {
    p.content = ContentKind::Text;
    return r.read_string_into(p.text).has_value();
  }
  if (c == '[') {
    p.content = ContentKind::Array;
    return read_array(r, [&] {
      if (r.peek() == '{') return read_item(r, s, p.blocks);
      return json::check_value(r).has_value();
    });
  }
  p.content = ContentKind::Other;
  return json::check_value(r).has_value();
}

// `base_instructions`: the `text` of an object, when a string.
bool read_base_instructions(Reader& r, Scratch& s, std::optional<std::string>& out) {
  out.reset();
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  return read_object(r, s.key, [&](std::string_view key) {
    if (key == "text") return optional_string(r, out);
    return json::check_value(r).has_value();
  });
}

// Reads the payload's value into `p`, replacing what an earlier "payload" gave.
bool read_payload(Reader& r, Scratch& s, Payload& p) {
  p = Payload{};
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  p.is_object = true;
  return read_object(r, s.key, [&](std::string_view key) {
    if (key == "type") {
      bool is_string = false;
      if (!scratch_string(r, s.text, is_string)) return false;
      p.is_message = is_string && s.text == "message";
      return true;
    }
    if (key == "role") {
      bool is_string = false;
      if (!scratch_string(r, s.text, is_string)) return false;
      p.role = is_string ? role_of(s.text) : std::nullopt;
      return true;
    }
    if (key == "content") return read_content(r, s, p);
    if (key == "phase") return optional_string(r, p.phase);
    if (key == "id") return optional_string(r, p.id);
    if (key == "cwd") return optional_string(r, p.cwd);
    if (key == "timestamp") return optional_string(r, p.timestamp);
    if (key == "base_instructions") return read_base_instructions(r, s, p.base_instructions);
    if (key == "model") return optional_string(r, p.model);
    return json::check_value(r).has_value();
  });
}

// --- The line ---------------------------------------------------------------------

enum class LineType { Absent, Passed, Meta, Item };

struct Line {
  LineType type = LineType::Absent;
  std::optional<std::string> timestamp;
  bool has_payload = false;
  Payload payload;
  // A payload met while the line was of a kind passed over is only checked, and read
  // again from here should a later repeated "type" make the line wanted after all.
  std::string_view deferred_payload;
};

// Cursor on the line's '{'.
bool read_members(Reader& r, Scratch& s, Line& line) {
  return read_object(r, s.key, [&](std::string_view key) {
    if (key == "type") {
      bool is_string = false;
      if (!scratch_string(r, s.text, is_string)) return false;
      line.type = !is_string                  ? LineType::Passed
                  : s.text == "session_meta"  ? LineType::Meta
                  : s.text == "response_item" ? LineType::Item
                                              : LineType::Passed;
      return true;
    }
    if (key == "payload") {
      line.has_payload = true;
      line.deferred_payload = {};
      if (line.type == LineType::Passed) {
        line.payload = Payload{};
        r.peek_ws();
        const std::size_t start = r.offset();
        if (!json::check_value(r)) return false;
        line.deferred_payload = r.text().substr(start, r.offset() - start);
        return true;
      }
      return read_payload(r, s, line.payload);
    }
    if (key == "timestamp") return optional_string(r, line.timestamp);
    return json::check_value(r).has_value();
  });
}

Header header_of(Payload& p) {
  Header header;
  if (!p.is_object) return header;
  header.id = std::move(p.id);
  header.cwd = std::move(p.cwd);
  if (p.timestamp) {
    if (const auto millis = timestamp_millis(*p.timestamp)) header.time = DateTime::from_unix_millis(*millis);
  }
  header.base_instructions = std::move(p.base_instructions);
  header.model = std::move(p.model);
  return header;
}

std::string_view role_text(Role role) {
  switch (role) {
    case Role::User:
      return "user";
    case Role::Assistant:
      return "assistant";
    case Role::Tool:
      return "tool";
    case Role::System:
    case Role::Developer:
      break;
  }
  return "system";
}

// The message of a "response_item" line, when the conversation keeps it.
bool message_of(Line& line, TrovaneMessage& out) {
  Payload& p = line.payload;
  if (!p.is_message || !p.role) return false;
  out = TrovaneMessage{};
  out.role = *p.role;
  if (p.content == ContentKind::Text) {
    out.content.emplace_back(ContentBlock::Text{std::move(p.text)});
  } else if (p.content == ContentKind::Array && !p.blocks.empty()) {
    out.content = std::move(p.blocks);
  } else {
    return false;
  }

  if (out.role == Role::User) {
    // Every block is text here; the marker may span two of them.
    if (out.content.size() == 1) {
      if (is_injected_context(out.content.front().as<ContentBlock::Text>()->text)) return false;
    } else {
      std::string joined;
      for (const ContentBlock& block : out.content) joined += block.as<ContentBlock::Text>()->text;
      if (is_injected_context(joined)) return false;
    }
  }

  std::optional<DateTime> time;
  if (line.timestamp) time = parse_timestamp(*line.timestamp);
  out.timestamp = time ? *time : platform::now_utc();
  out.id = platform::uuid_v4();

  MessageMetadata metadata;
  metadata.source = SourceMetadata{"codex", std::nullopt, std::string(role_text(out.role))};
  metadata.extra = json::Value::object();
  if (p.phase) {
    metadata.extra["phase"] = *p.phase;
    if (*p.phase == "commentary" && out.content.size() == 1) {
      auto* text = out.content.front().as<ContentBlock::Text>();
      out.content.front() = ContentBlock::Thinking{std::move(text->text), std::nullopt};
    }
  }
  out.metadata = std::move(metadata);
  return true;
}

// True when the line ends in `"type":"X"}` with a plain X other than the two kinds the
// reading wants. Such a line, when it is JSON at all, is an object whose last member
// (the one that counts) is that "type": the closing '}' ends the value, the quote
// before X is not escaped as a ':' stands before it, and the quote opening "type" is
// not as no backslash stands before it. The line is passed over either way.
bool ends_with_passed_type(std::string_view line) {
  constexpr std::string_view kKey = "\"type\":";
  if (!line.ends_with("\"}")) return false;
  const std::size_t close = line.size() - 2;
  const std::size_t open = close == 0 ? std::string_view::npos : line.rfind('"', close - 1);
  if (open == std::string_view::npos || open < kKey.size() + 1) return false;
  const std::string_view type = line.substr(open + 1, close - open - 1);
  if (type.find('\\') != std::string_view::npos) return false;
  if (line.substr(open - kKey.size(), kKey.size()) != kKey || line[open - kKey.size() - 1] == '\\') return false;
  return type != "session_meta" && type != "response_item";
}

}  // namespace

LineUse read_rollout_line(std::string_view line, LineRead& out) {
  if (ends_with_passed_type(line)) return LineUse::Unchecked;
  Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish() ? LineUse::Nothing : LineUse::Unchecked;
  Scratch s;
  Line parts;
  if (!read_members(r, s, parts) || !r.finish()) return LineUse::Unchecked;
  if (parts.type != LineType::Meta && parts.type != LineType::Item) return LineUse::Nothing;
  if (!parts.has_payload) return LineUse::Nothing;
  if (!parts.deferred_payload.empty()) {
    // Already checked inside the line, so it reads again the same here.
    Reader again(parts.deferred_payload);
    if (!read_payload(again, s, parts.payload)) return LineUse::Nothing;
  }
  if (parts.type == LineType::Meta) {
    out.header = header_of(parts.payload);
    return LineUse::Header;
  }
  return message_of(parts, out.message) ? LineUse::Message : LineUse::Nothing;
}

}  // namespace trovane::codex
