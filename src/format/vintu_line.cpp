// Building each .vintu line as a value, then the message from the value, was most of
// the reading: every string and member a heap allocation, most of them copied again
// into the message. Here the members are read into the message as they come, every
// other value is only checked with the reader's own primitives, so that a line is
// refused exactly when parsing it would fail; the last of repeated keys wins, as it
// does in a parsed object.
#include "format/vintu_line.hpp"

#include "json/check_value.hpp"
#include "json/object_members.hpp"

namespace trovane::format {

namespace {

using json::Reader;

// What a member held, as far as the block readers care.
enum class Got : unsigned char { Absent, Null, String, True, False, Other };

struct Slot {
  Got got = Got::Absent;
  std::string text;
};

// The value into `slot`: a string's text, or just its kind.
bool read_slot(Reader& r, Slot& slot) {
  switch (r.peek_ws()) {
    case '"':
      slot.got = Got::String;
      return r.read_string_into(slot.text).has_value();
    case 'n':
      slot.got = Got::Null;
      return r.read_ident("null").has_value();
    case 't':
      slot.got = Got::True;
      return r.read_ident("true").has_value();
    case 'f':
      slot.got = Got::False;
      return r.read_ident("false").has_value();
    default:
      slot.got = Got::Other;
      return json::check_value(r).has_value();
  }
}

// --- Content blocks ---------------------------------------------------------------

// The block's tag, by the order of the variants; kUnknown for none of them.
constexpr int kUnknown = -1;
int block_tag(std::string_view tag) {
  constexpr std::string_view kTags[] = {"text", "thinking", "tool_use", "tool_result", "image", "file"};
  for (int i = 0; i < 6; ++i) {
    if (tag == kTags[i]) return i;
  }
  return kUnknown;
}

// Every member a block of any variant reads, since the tag may stand after them.
struct BlockParts {
  Slot type, text, thinking, signature, id, name, tool_use_id, content, is_error, mime_type, data, path;
  bool has_input = false;
  json::Value input;
};

Slot* block_slot(BlockParts& b, std::string_view key) {
  switch (key.size()) {
    case 2:
      return key == "id" ? &b.id : nullptr;
    case 4:
      if (key == "type") return &b.type;
      if (key == "text") return &b.text;
      if (key == "name") return &b.name;
      if (key == "data") return &b.data;
      if (key == "path") return &b.path;
      return nullptr;
    case 7:
      return key == "content" ? &b.content : nullptr;
    case 8:
      if (key == "thinking") return &b.thinking;
      if (key == "is_error") return &b.is_error;
      return nullptr;
    case 9:
      if (key == "signature") return &b.signature;
      if (key == "mime_type") return &b.mime_type;
      return nullptr;
    case 11:
      return key == "tool_use_id" ? &b.tool_use_id : nullptr;
    default:
      return nullptr;
  }
}

// A required text: present and a string.
bool take_text(Slot& slot, std::string& out) {
  if (slot.got != Got::String) return false;
  out = std::move(slot.text);
  return true;
}
// An optional text: missing or null is none, a string is the text, anything else fails.
bool take_optional_text(Slot& slot, std::optional<std::string>& out) {
  if (slot.got == Got::Absent || slot.got == Got::Null) return true;
  if (slot.got != Got::String) return false;
  out = std::move(slot.text);
  return true;
}

// The block an object gives, as ContentBlock::from_value gives it from the object's
// value: a known tag, each of its variant's fields of the right kind; nothing else.
std::optional<ContentBlock> to_block(BlockParts& b) {
  if (b.type.got != Got::String) return std::nullopt;
  switch (block_tag(b.type.text)) {
    case 0: {
      ContentBlock::Text text;
      if (!take_text(b.text, text.text)) return std::nullopt;
      return text;
    }
    case 1: {
      ContentBlock::Thinking thinking;
      if (!take_text(b.thinking, thinking.thinking) || !take_optional_text(b.signature, thinking.signature))
        return std::nullopt;
      return thinking;
    }
    case 2: {
      ContentBlock::ToolUse call;
      if (!take_text(b.id, call.id) || !take_text(b.name, call.name)) return std::nullopt;
      if (b.has_input && !b.input.is_null()) call.input = std::move(b.input);
      return call;
    }
    case 3: {
      ContentBlock::ToolResult result;
      if (!take_text(b.tool_use_id, result.tool_use_id) || !take_text(b.content, result.content))
        return std::nullopt;
      switch (b.is_error.got) {
        case Got::Absent:
        case Got::Null:
          break;
        case Got::True:
          result.is_error = true;
          break;
        case Got::False:
          result.is_error = false;
          break;
        default:
          return std::nullopt;
      }
      return result;
    }
    case 4: {
      ContentBlock::Image image;
      if (!take_text(b.mime_type, image.mime_type) || !take_text(b.data, image.data)) return std::nullopt;
      return image;
    }
    case 5: {
      ContentBlock::File file;
      if (!take_text(b.path, file.path) || !take_optional_text(b.content, file.content)) return std::nullopt;
      return file;
    }
    default:
      return std::nullopt;
  }
}

struct Scratch {
  std::string key, block_key;
  BlockParts block;
};

// One element of the blocks list, cursor on its first byte; a block that does not read
// is dropped, as the value reader drops it.
bool read_block_element(Reader& r, Scratch& s, std::vector<ContentBlock>& blocks) {
  const int c = r.peek();
  if (c == '[') {
    // The array form is rare enough to take through its value.
    auto value = r.read_value();
    if (!value) return false;
    if (auto block = ContentBlock::from_value(std::move(*value))) blocks.push_back(std::move(*block));
    return true;
  }
  if (c != '{') return json::check_value(r).has_value();
  BlockParts& b = s.block;
  for (Slot* slot : {&b.type, &b.text, &b.thinking, &b.signature, &b.id, &b.name, &b.tool_use_id, &b.content,
                     &b.is_error, &b.mime_type, &b.data, &b.path}) {
    slot->got = Got::Absent;
  }
  b.has_input = false;
  const bool read = json::read_object(r, s.block_key, [&](std::string_view key) {
    if (key == "input") {
      auto value = r.read_value();
      if (!value) return false;
      b.input = std::move(*value);
      b.has_input = true;
      return true;
    }
    if (Slot* slot = block_slot(b, key)) return read_slot(r, *slot);
    return json::check_value(r).has_value();
  });
  if (!read) return false;
  if (auto block = to_block(b)) blocks.push_back(std::move(*block));
  return true;
}

// The "content" member: an object whose "blocks" is an array gives its blocks; any
// other value gives none.
bool read_content(Reader& r, Scratch& s, std::vector<ContentBlock>& blocks) {
  blocks.clear();
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  std::string key;
  return json::read_object(r, key, [&](std::string_view name) {
    if (name != "blocks") return json::check_value(r).has_value();
    blocks.clear();
    if (r.peek_ws() != '[') return json::check_value(r).has_value();
    return json::read_array(r, [&] { return read_block_element(r, s, blocks); });
  });
}

// --- The line ---------------------------------------------------------------------

enum class LineType { Other, Meta, Message };

struct LineParts {
  LineType type = LineType::Other;
  std::string_view meta_text, info_text;  // the members' texts, when present
  std::optional<std::string_view> metadata_text;
  Slot scratch;
};

// The text of the value at the cursor, checked.
bool value_text(Reader& r, std::string_view& out) {
  r.peek_ws();
  const std::size_t start = r.offset();
  if (!json::check_value(r)) return false;
  out = r.text().substr(start, r.offset() - start);
  return true;
}

// --- Metadata ----------------------------------------------------------------------

// Building the metadata as a value and then the record from it was most of the
// allocations of an assistant message. The common shape (only the record's own fields,
// each of its plain kind, no key twice) is read straight; anything else is read the
// value way, which decides what it gives.

// A string, or null for none; false for any other value.
bool plain_optional_text(Reader& r, std::optional<std::string>& out) {
  const int c = r.peek_ws();
  if (c == 'n') {
    out.reset();
    return r.read_ident("null").has_value();
  }
  return c == '"' && r.read_string_into(out.emplace()).has_value();
}

// A count as the value reader takes it: a non-negative integer, or null for none.
bool plain_count(Reader& r, std::optional<std::uint64_t>& out) {
  const int c = r.peek_ws();
  if (c == 'n') {
    out.reset();
    return r.read_ident("null").has_value();
  }
  if (!(c >= '0' && c <= '9')) return false;
  auto number = r.read_number();
  if (!number || number->kind != json::Number::Kind::U64) return false;
  out = number->u;
  return true;
}

// Each key at most once, among those `member` takes.
template <std::size_t N, class Member>
bool plain_object(Reader& r, std::string& key, const std::string_view (&keys)[N], Member&& member) {
  if (r.peek_ws() != '{') return false;
  bool seen[N] = {};
  return json::read_object(r, key, [&](std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
      if (name != keys[i]) continue;
      if (seen[i]) return false;
      seen[i] = true;
      return member(i);
    }
    return false;
  });
}

std::optional<MessageMetadata> plain_metadata(std::string_view text) {
  static constexpr std::string_view kFields[] = {"model", "source", "usage"};
  static constexpr std::string_view kSource[] = {"provider", "original_id", "original_role"};
  static constexpr std::string_view kUsage[] = {"input_tokens", "output_tokens", "total_tokens"};
  Reader r(text);
  std::string key;
  MessageMetadata metadata;
  const bool plain = plain_object(r, key, kFields, [&](std::size_t field) {
    if (field == 0) return plain_optional_text(r, metadata.model);
    if (field == 1) {
      SourceMetadata& source = metadata.source.emplace();
      bool provider = false;
      return plain_object(r, key, kSource,
                          [&](std::size_t at) {
                            if (at == 0)
                              return provider = r.peek_ws() == '"' && r.read_string_into(source.provider);
                            return plain_optional_text(r, at == 1 ? source.original_id : source.original_role);
                          }) &&
             provider;
    }
    TokenUsage& usage = metadata.usage.emplace();
    return plain_object(r, key, kUsage, [&](std::size_t at) {
      return plain_count(r, at == 0 ? usage.input_tokens : at == 1 ? usage.output_tokens : usage.total_tokens);
    });
  });
  if (!plain) return std::nullopt;
  metadata.extra = json::Value::object();
  return metadata;
}

// `text` was checked with its line, so it parses the same on its own.
MessageMetadata read_metadata(std::string_view text) {
  // Only an object, or a record's array form, reads as metadata; any other value gives
  // the empty metadata the value reading falls back to, without building its reason.
  if (text.front() != '{' && text.front() != '[') return MessageMetadata{};
  if (auto plain = plain_metadata(text)) return std::move(*plain);
  auto metadata = MessageMetadata::from_value(*json::parse(text));
  return metadata ? std::move(*metadata) : MessageMetadata{};
}

}  // namespace

bool read_vintu_line(std::string_view line, VintuLine& out) {
  out.kind = VintuLine::Kind::Skipped;
  out.meta.reset();
  out.info.reset();
  out.timestamp.reset();
  TrovaneMessage& m = out.message;
  m = TrovaneMessage{};

  Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish();
  thread_local Scratch s;
  LineParts p;
  const bool read = json::read_object(r, s.key, [&](std::string_view key) {
    Slot& slot = p.scratch;
    if (key == "type") {
      if (!read_slot(r, slot)) return false;
      p.type = slot.got != Got::String  ? LineType::Other
               : slot.text == "meta"    ? LineType::Meta
               : slot.text == "message" ? LineType::Message
                                        : LineType::Other;
      return true;
    }
    if (key == "id") {
      if (r.peek_ws() == '"') return r.read_string_into(m.id).has_value();
      m.id.clear();
      return json::check_value(r).has_value();
    }
    if (key == "role") {
      if (!read_slot(r, slot)) return false;
      m.role = slot.got == Got::String ? role_from_name(slot.text).value_or(Role::User) : Role::User;
      return true;
    }
    if (key == "content") return read_content(r, s, m.content);
    if (key == "timestamp") {
      if (!read_slot(r, slot)) return false;
      out.timestamp.reset();
      if (slot.got == Got::String) {
        if (auto parsed = parse_datetime_strict(slot.text)) out.timestamp = *parsed;
      }
      return true;
    }
    if (key == "metadata") return value_text(r, p.metadata_text.emplace());
    if (key == "parent_id") {
      if (r.peek_ws() == '"') return r.read_string_into(m.parent_id.emplace()).has_value();
      m.parent_id.reset();
      return json::check_value(r).has_value();
    }
    if (key == "turn_index") {
      // Non-negative integers keep their low 32 bits; anything else is no turn index.
      m.turn_index.reset();
      const int c = r.peek_ws();
      if (c != '-' && !(c >= '0' && c <= '9')) return json::check_value(r).has_value();
      auto number = r.read_number();
      if (!number) return false;
      if (number->kind == json::Number::Kind::U64) m.turn_index = static_cast<std::uint32_t>(number->u);
      return true;
    }
    if (key == "_trovane") return value_text(r, p.meta_text);
    if (key == "session") return value_text(r, p.info_text);
    return json::check_value(r).has_value();
  });
  if (!read || !r.finish()) return false;

  if (p.type == LineType::Meta) {
    out.kind = VintuLine::Kind::Meta;
    // Checked with the line, so they parse the same on their own.
    auto member = [](std::string_view text) { return text.empty() ? json::Value(nullptr) : *json::parse(text); };
    out.meta = TrovaneMeta::from_value(member(p.meta_text));
    out.info = SessionInfo::from_value(member(p.info_text));
  } else if (p.type == LineType::Message) {
    out.kind = VintuLine::Kind::Message;
    if (p.metadata_text) m.metadata = read_metadata(*p.metadata_text);
  }
  return true;
}

}  // namespace trovane::format
