// Building the whole record as a value would cost most of an export: every string and
// every member would be a heap allocation, and most of them (parentUuid, version,
// gitBranch, the attachments...) are dropped at once. Here the wanted members are read
// straight into the message and every other value is only checked, with the reader's
// own primitives, so that a line is refused exactly when parsing it would fail.
#include "providers/claude/record_reader.hpp"

#include <cstring>

#include "json/check_value.hpp"
#include "json/object_members.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/system.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude {

namespace {

using json::optional_string;
using json::Reader;
using json::scratch_string;

bool is(std::string_view key, const char* name) {
  const std::size_t n = std::strlen(name);
  return key.size() == n && std::memcmp(key.data(), name, n) == 0;
}

bool is_number_start(int c) {
  return c == '-' || (c >= '0' && c <= '9');
}

bool read_value_into(Reader& r, std::optional<json::Value>& out) {
  auto value = r.read_value();
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// --- Content blocks ---------------------------------------------------------------

enum class BlockType { Other, Text, Thinking, ToolUse, ToolResult };

// Every member any block type needs, since "type" may stand after them.
struct BlockParts {
  BlockType type = BlockType::Other;
  std::optional<std::string> text, thinking, signature, id, name, tool_use_id;
  std::optional<json::Value> input;
  // "content": a string as it is, any other value kept to be written compact.
  std::optional<std::string> content_text;
  std::optional<json::Value> content_value;
  std::optional<bool> is_error;
};

BlockType block_type(std::string_view type) {
  if (is(type, "text")) return BlockType::Text;
  if (is(type, "thinking")) return BlockType::Thinking;
  if (is(type, "tool_use")) return BlockType::ToolUse;
  if (is(type, "tool_result")) return BlockType::ToolResult;
  return BlockType::Other;
}

struct Scratch {
  std::string key;
  std::string text;
};

// Cursor on the block's '{'.
bool read_block(Reader& r, Scratch& s, BlockParts& b) {
  return read_object(r, s.key, [&](std::string_view key) {
    bool ok = true;
    if (is(key, "type")) {
      bool is_string = false;
      ok = scratch_string(r, s.text, is_string);
      b.type = is_string ? block_type(s.text) : BlockType::Other;
    } else if (is(key, "text")) {
      ok = optional_string(r, b.text);
    } else if (is(key, "thinking")) {
      ok = optional_string(r, b.thinking);
    } else if (is(key, "signature")) {
      ok = optional_string(r, b.signature);
    } else if (is(key, "id")) {
      ok = optional_string(r, b.id);
    } else if (is(key, "name")) {
      ok = optional_string(r, b.name);
    } else if (is(key, "tool_use_id")) {
      ok = optional_string(r, b.tool_use_id);
    } else if (is(key, "input")) {
      ok = read_value_into(r, b.input);
    } else if (is(key, "content")) {
      if (r.peek_ws() == '"') {
        b.content_value.reset();
        ok = optional_string(r, b.content_text);
      } else {
        b.content_text.reset();
        ok = read_value_into(r, b.content_value);
      }
    } else if (is(key, "is_error")) {
      const int c = r.peek_ws();
      if (c == 't' || c == 'f') {
        b.is_error = c == 't';
        ok = r.read_ident(c == 't' ? "true" : "false").has_value();
      } else {
        b.is_error.reset();
        ok = json::check_value(r).has_value();
      }
    } else {
      ok = json::check_value(r).has_value();
    }
    return ok;
  });
}

// The block a content element gives: text, thinking, tool_use and tool_result blocks
// with their needed members; nothing for any other type.
std::optional<ContentBlock> to_block(BlockParts& b) {
  switch (b.type) {
    case BlockType::Other:
      return std::nullopt;
    case BlockType::Text:
      if (!b.text) return std::nullopt;
      return ContentBlock::Text{std::move(*b.text)};
    case BlockType::Thinking:
      if (!b.thinking) return std::nullopt;
      return ContentBlock::Thinking{std::move(*b.thinking), std::move(b.signature)};
    case BlockType::ToolUse:
      if (!b.id || !b.name) return std::nullopt;
      return ContentBlock::ToolUse{std::move(*b.id), std::move(*b.name), std::move(b.input)};
    case BlockType::ToolResult: {
      if (!b.tool_use_id) return std::nullopt;
      ContentBlock::ToolResult result{std::move(*b.tool_use_id), {}, b.is_error};
      if (b.content_text)
        result.content = std::move(*b.content_text);
      else if (b.content_value)
        result.content = json::to_compact(*b.content_value);
      return result;
    }
  }
  return std::nullopt;
}

// --- The "message" member ---------------------------------------------------------

enum class MessageRole { Other, User, Assistant };
enum class ContentKind { Other, Text, Array };

struct MessageParts {
  bool is_object = false;
  MessageRole role = MessageRole::Other;
  ContentKind content = ContentKind::Other;
  std::string text;                  // a string content
  std::vector<ContentBlock> blocks;  // an array content's usable blocks
  std::size_t elements = 0;          // and its length
  bool all_tool_results = true;      // every element an object of type "tool_result"
  std::optional<std::string> model, id;
  bool usage_object = false;
  std::optional<std::uint64_t> input_tokens, output_tokens;
};

// A token count: a non-negative integer, else none.
bool read_count(Reader& r, std::optional<std::uint64_t>& out) {
  if (is_number_start(r.peek_ws())) {
    auto number = r.read_number();
    if (!number) return false;
    if (number->kind == json::Number::Kind::U64)
      out = number->u;
    else
      out.reset();
    return true;
  }
  out.reset();
  return json::check_value(r).has_value();
}

// Cursor on the usage's '{'.
bool read_usage(Reader& r, Scratch& s, MessageParts& m) {
  return read_object(r, s.key, [&](std::string_view key) {
    if (is(key, "input_tokens")) return read_count(r, m.input_tokens);
    if (is(key, "output_tokens")) return read_count(r, m.output_tokens);
    return json::check_value(r).has_value();
  });
}

// Cursor on the content's '['.
bool read_content_array(Reader& r, Scratch& s, MessageParts& m) {
  return read_array(r, [&] {
    ++m.elements;
    if (r.peek() != '{') {
      m.all_tool_results = false;
      return json::check_value(r).has_value();
    }
    BlockParts b;
    if (!read_block(r, s, b)) return false;
    if (b.type != BlockType::ToolResult) m.all_tool_results = false;
    if (auto block = to_block(b)) m.blocks.push_back(std::move(*block));
    return true;
  });
}

// Reads the member's value into `m`, replacing what an earlier "message" gave.
bool read_message(Reader& r, Scratch& s, MessageParts& m) {
  m = MessageParts{};
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  m.is_object = true;
  return read_object(r, s.key, [&](std::string_view key) {
    bool ok = true;
    if (is(key, "role")) {
      bool is_string = false;
      ok = scratch_string(r, s.text, is_string);
      m.role = !is_string                ? MessageRole::Other
               : is(s.text, "user")      ? MessageRole::User
               : is(s.text, "assistant") ? MessageRole::Assistant
                                         : MessageRole::Other;
    } else if (is(key, "content")) {
      m.text.clear();
      m.blocks.clear();
      m.elements = 0;
      m.all_tool_results = true;
      const int c = r.peek_ws();
      if (c == '"') {
        m.content = ContentKind::Text;
        ok = r.read_string_into(m.text).has_value();
      } else if (c == '[') {
        m.content = ContentKind::Array;
        ok = read_content_array(r, s, m);
      } else {
        m.content = ContentKind::Other;
        ok = json::check_value(r).has_value();
      }
    } else if (is(key, "model")) {
      ok = optional_string(r, m.model);
    } else if (is(key, "id")) {
      ok = optional_string(r, m.id);
    } else if (is(key, "usage")) {
      m.input_tokens.reset();
      m.output_tokens.reset();
      m.usage_object = r.peek_ws() == '{';
      ok = m.usage_object ? read_usage(r, s, m) : json::check_value(r).has_value();
    } else {
      ok = json::check_value(r).has_value();
    }
    return ok;
  });
}

// --- The record -------------------------------------------------------------------

enum class RecordType { Absent, Other, User, Assistant, CustomTitle };

struct RecordParts {
  RecordType type = RecordType::Absent;
  std::optional<std::string> session_id, cwd, custom_title, uuid, parent_uuid;
  std::optional<std::int64_t> time;
  bool is_meta = false;
  bool has_message = false;
  MessageParts message;
  // A "message" met while the record was already no message (a bookkeeping type, or
  // "isMeta" true) is only checked, and read again from here should a later repeated
  // key make the record a message after all.
  std::string_view deferred_message;
};

bool read_time(Reader& r, std::string& scratch, std::optional<std::int64_t>& out) {
  const int c = r.peek_ws();
  if (c == '"') {
    if (!r.read_string_into(scratch)) return false;
    out = text_time_millis(scratch);
    return true;
  }
  if (is_number_start(c)) {
    auto number = r.read_number();
    if (!number) return false;
    out = json_time_millis(number->to_value());
    return true;
  }
  out.reset();
  return json::check_value(r).has_value();
}

// A member that is only wanted while the facts lack it is checked once they have it.
bool fact_string(Reader& r, bool wanted, std::optional<std::string>& out) {
  if (wanted) return optional_string(r, out);
  return json::check_value(r).has_value();
}

// Cursor on the record's '{'. `want_*` say which facts are still open.
bool read_members(Reader& r, Scratch& s, bool want_session_id, bool want_cwd, RecordParts& p) {
  return read_object(r, s.key, [&](std::string_view key) {
    bool ok = true;
    if (is(key, "type")) {
      bool is_string = false;
      ok = scratch_string(r, s.text, is_string);
      p.type = !is_string                   ? RecordType::Other
               : is(s.text, "user")         ? RecordType::User
               : is(s.text, "assistant")    ? RecordType::Assistant
               : is(s.text, "custom-title") ? RecordType::CustomTitle
                                            : RecordType::Other;
    } else if (is(key, "message")) {
      p.has_message = true;
      p.deferred_message = {};
      const bool no_message = p.is_meta || p.type == RecordType::Other || p.type == RecordType::CustomTitle;
      if (no_message) {
        p.message = MessageParts{};
        r.peek_ws();
        const std::size_t start = r.offset();
        ok = json::check_value(r).has_value();
        p.deferred_message = r.text().substr(start, r.offset() - start);
      } else {
        ok = read_message(r, s, p.message);
      }
    } else if (is(key, "timestamp")) {
      ok = read_time(r, s.text, p.time);
    } else if (is(key, "sessionId")) {
      ok = fact_string(r, want_session_id, p.session_id);
    } else if (is(key, "cwd")) {
      ok = fact_string(r, want_cwd, p.cwd);
    } else if (is(key, "uuid")) {
      ok = optional_string(r, p.uuid);
    } else if (is(key, "parentUuid")) {
      ok = optional_string(r, p.parent_uuid);
    } else if (is(key, "isMeta")) {
      p.is_meta = r.peek_ws() == 't';
      ok = p.is_meta ? r.read_ident("true").has_value() : json::check_value(r).has_value();
    } else if (is(key, "customTitle")) {
      ok = optional_string(r, p.custom_title);
    } else {
      ok = json::check_value(r).has_value();
    }
    return ok;
  });
}

std::optional<MessageMetadata> metadata_of(MessageParts& m) {
  std::optional<TokenUsage> usage;
  if (m.usage_object) usage = TokenUsage{m.input_tokens, m.output_tokens, std::nullopt};
  if (!m.model && !m.id && !usage) return std::nullopt;
  MessageMetadata metadata;
  metadata.source = SourceMetadata{"claude", std::move(m.id), std::nullopt};
  metadata.model = std::move(m.model);
  metadata.usage = usage;
  metadata.extra = json::Value::object();
  return metadata;
}

// The message of a record that parsed as a whole, if any.
std::optional<TrovaneMessage> record_message(RecordParts& p, Scratch& s) {
  if (p.is_meta || !p.has_message) return std::nullopt;
  if (p.type == RecordType::Other || p.type == RecordType::CustomTitle) return std::nullopt;
  MessageParts& m = p.message;
  if (!p.deferred_message.empty()) {
    // Already checked inside the record, so it reads again the same here.
    Reader again(p.deferred_message);
    if (!read_message(again, s, m)) return std::nullopt;
  }
  if (!m.is_object) return std::nullopt;

  Role role = Role::User;
  const MessageRole speaker = p.type == RecordType::User        ? MessageRole::User
                              : p.type == RecordType::Assistant ? MessageRole::Assistant
                                                                : m.role;
  switch (speaker) {
    case MessageRole::Other:
      return std::nullopt;
    case MessageRole::Assistant:
      role = Role::Assistant;
      break;
    case MessageRole::User:
      // Only a typed user record can be a tool result; the role fallback never is.
      role = p.type == RecordType::User && m.content == ContentKind::Array && m.elements > 0 && m.all_tool_results
                 ? Role::Tool
                 : Role::User;
      break;
  }

  TrovaneMessage out;
  if (m.content == ContentKind::Text) {
    out.content.emplace_back(ContentBlock::Text{std::move(m.text)});
  } else if (m.content == ContentKind::Array) {
    if (m.blocks.empty()) return std::nullopt;
    out.content = std::move(m.blocks);
  } else {
    return std::nullopt;
  }
  out.role = role;
  out.id = p.uuid ? std::move(*p.uuid) : platform::uuid_v4();
  out.timestamp = p.time ? millis_to_datetime(*p.time) : platform::now_utc();
  out.parent_id = std::move(p.parent_uuid);
  out.metadata = metadata_of(m);
  return out;
}

}  // namespace

bool read_record(std::string_view line, SessionFacts& facts, std::vector<TrovaneMessage>& messages) {
  Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish();
  Scratch s;
  RecordParts p;
  if (!read_members(r, s, !facts.session_id, !facts.cwd, p)) return false;
  if (!r.finish()) return false;

  if (!facts.session_id) facts.session_id = std::move(p.session_id);
  if (!facts.cwd) facts.cwd = std::move(p.cwd);
  if (p.time) {
    if (!facts.first_time) facts.first_time = p.time;
    facts.last_time = p.time;
  }
  if (p.type == RecordType::CustomTitle && p.custom_title) facts.title = std::move(p.custom_title);
  if (auto message = record_message(p, s)) messages.push_back(std::move(*message));
  return true;
}

}  // namespace trovane::claude
