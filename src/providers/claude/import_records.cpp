// Writes each record of an imported Claude Code session straight from the model: the
// permission-mode and custom-title records and one user or assistant record per
// message, each key written in ascending byte order as a sorted object would give.
#include "providers/claude/import_records.hpp"

#include <charconv>

#include "json/writer.hpp"
#include "platform/datetime.hpp"

namespace trovane::claude {

namespace {

// The mode the resumed conversation starts in: the agent restores it from the
// transcript, so anything looser would skip the user's permission prompts.
constexpr std::string_view kPermissionMode = "default";
constexpr std::string_view kVersion = "2.1.116";
constexpr std::string_view kDefaultModel = "claude-sonnet-4-1";

using Blocks = std::span<const ContentBlock>;

bool has_tool_results(Blocks blocks) {
  for (const ContentBlock& block : blocks) {
    if (block.as<ContentBlock::ToolResult>()) return true;
  }
  return false;
}

void append_text_object(std::string& out, std::string_view text) {
  out += "{\"text\":";
  json::append_quoted(out, text);
  out += ",\"type\":\"text\"}";
}

void append_count(std::string& out, const std::optional<std::uint64_t>& n) {
  if (!n) {
    out += "null";
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, *n);
  out.append(buf, r.ptr);
}

// One tool_result per result block kept, so each tool call keeps its own output and
// id, then the message's texts; the agent reads such a record back as the same results.
void append_tool_results_content(std::string& out, const RecordSource& source) {
  out += '[';
  bool first = true;
  auto dropped = source.dropped.begin();
  for (std::size_t i = 0; i < source.blocks.size(); ++i) {
    if (dropped != source.dropped.end() && *dropped == i) {
      ++dropped;
      continue;
    }
    if (const auto* result = source.blocks[i].as<ContentBlock::ToolResult>()) {
      if (!first) out += ',';
      first = false;
      out += "{\"content\":";
      json::append_quoted(out, result->content);
      if (result->is_error) out += *result->is_error ? ",\"is_error\":true" : ",\"is_error\":false";
      out += ",\"tool_use_id\":";
      json::append_quoted(out, result->tool_use_id);
      out += ",\"type\":\"tool_result\"}";
    }
  }
  for (const ContentBlock& block : source.blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) {
      if (!first) out += ',';
      first = false;
      append_text_object(out, text->text);
    }
  }
  out += ']';
}

const std::string* extra_tool_use_id(const MessageMetadata* metadata) {
  if (!metadata) return nullptr;
  const json::Value& extra = metadata->extra;
  if (!extra.is_object()) return nullptr;
  auto it = extra.find("tool_use_id");
  if (it == extra.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The assistant's blocks with a Claude form; returns whether a call is among them.
bool append_assistant_content(std::string& out, Blocks blocks) {
  out += '[';
  bool tool_use = false;
  bool first = true;
  for (const ContentBlock& block : blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) {
      if (!first) out += ',';
      first = false;
      append_text_object(out, text->text);
    } else if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
      // The model API refuses a whole resumed request over one unsigned thinking block.
      if (!thinking->signature) continue;
      if (!first) out += ',';
      first = false;
      out += "{\"signature\":";
      json::append_quoted(out, *thinking->signature);
      out += ",\"thinking\":";
      json::append_quoted(out, thinking->thinking);
      out += ",\"type\":\"thinking\"}";
    } else if (const auto* call = block.as<ContentBlock::ToolUse>()) {
      if (!first) out += ',';
      first = false;
      out += "{\"id\":";
      json::append_quoted(out, call->id);
      // The agent's API refuses a tool call without arguments, so a call that came
      // without any (or with null) is written with an empty argument object.
      out += ",\"input\":";
      if (call->input && !call->input->is_null()) {
        json::append_compact(out, *call->input);
      } else {
        out += "{}";
      }
      out += ",\"name\":";
      json::append_quoted(out, call->name);
      out += ",\"type\":\"tool_use\"}";
      tool_use = true;
    }
  }
  if (first) append_text_object(out, "");
  out += ']';
  return tool_use;
}

// The texts of the text blocks joined with line feeds, as one JSON string: each text
// is escaped where it stands, as escaping goes byte by byte and a joined copy would
// escape to the same bytes.
void append_joined_texts(std::string& out, Blocks blocks) {
  out += '"';
  bool first = true;
  for (const ContentBlock& block : blocks) {
    const auto* text = block.as<ContentBlock::Text>();
    if (!text) continue;
    if (!first) out += "\\n";
    json::append_escaped(out, text->text);
    first = false;
  }
  out += '"';
}

// `drawn_tool_use_id`: the id planned for a tool message's result that names none.
void append_user_content(std::string& out, const RecordSource& source, std::string_view drawn_tool_use_id) {
  if ((source.role == Role::User || source.role == Role::Tool) && has_tool_results(source.blocks)) {
    append_tool_results_content(out, source);
    return;
  }
  if (source.role != Role::Tool) {
    append_joined_texts(out, source.blocks);
    return;
  }
  out += "[{\"content\":";
  append_joined_texts(out, source.blocks);
  out += ",\"tool_use_id\":";
  const std::string* given = extra_tool_use_id(source.metadata);
  json::append_quoted(out, given ? std::string_view(*given) : drawn_tool_use_id);
  out += ",\"type\":\"tool_result\"}]";
}

void append_assistant_message(std::string& out, const RecordSource& source, std::string_view reply_id) {
  out += "{\"content\":";
  const bool tool_use = append_assistant_content(out, source.blocks);
  out += ",\"id\":";
  json::append_quoted(out, reply_id);
  out += ",\"model\":";
  const MessageMetadata* metadata = source.metadata;
  json::append_quoted(out, metadata && metadata->model ? std::string_view(*metadata->model) : kDefaultModel);
  out += ",\"role\":\"assistant\",\"stop_reason\":";
  out += tool_use ? "\"tool_use\"" : "\"end_turn\"";
  out += ",\"type\":\"message\",\"usage\":";
  if (metadata && metadata->usage) {
    append_claude_usage(out, *metadata->usage);
  } else {
    out += "{}";
  }
  out += '}';
}

// Appends the text that `write` appends to `ids` and gives where it stands.
template <class Write>
PlannedRecord::Id put_written_id(std::string& ids, Write&& write) {
  const std::size_t at = ids.size();
  write(ids);
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(ids.size() - at)};
}

PlannedRecord::Id put_id(std::string& ids, std::string_view text) {
  return put_written_id(ids, [&](std::string& out) { out += text; });
}

}  // namespace

void append_permission_mode_record(std::string& out, std::string_view session_id) {
  out += "{\"permissionMode\":";
  json::append_quoted(out, kPermissionMode);
  out += ",\"sessionId\":";
  json::append_quoted(out, session_id);
  out += ",\"type\":\"permission-mode\"}";
}

void append_custom_title_record(std::string& out, std::string_view session_id, std::string_view title) {
  out += "{\"customTitle\":";
  json::append_quoted(out, title);
  out += ",\"sessionId\":";
  json::append_quoted(out, session_id);
  out += ",\"type\":\"custom-title\"}";
}

MessageRecords::MessageRecords(const RecordContext& context) : context_(context) {
  head_ = "{\"cwd\":";
  json::append_quoted(head_, context.cwd);
  head_ += ",\"entrypoint\":\"cli\",\"gitBranch\":";
  json::append_quoted(head_, context.git_branch);
  head_ += ",\"isSidechain\":false,\"message\":";
}

RecordSource RecordSource::whole(const TrovaneMessage& message) {
  return RecordSource{
      &message, message.content, message.role, message.metadata ? &*message.metadata : nullptr, {}};
}

PlannedRecord MessageRecords::plan(RecordSource source, std::string& ids) {
  PlannedRecord record;
  record.source = std::move(source);
  const RecordSource& from = record.source;
  record.uuid = put_id(ids, context_.new_uuid());
  record.has_parent = has_previous_;
  if (has_previous_) record.parent_uuid = put_id(ids, previous_uuid_);
  previous_uuid_ = record.uuid.in(ids);
  has_previous_ = true;
  if (from.role == Role::Assistant) {
    if (reply_id_.empty()) append_prefixed_id(reply_id_, "msg_", context_.new_uuid());
    record.reply_id = put_id(ids, reply_id_);
    return record;
  }
  reply_id_.clear();
  if (from.role == Role::Tool && !has_tool_results(from.blocks) && !extra_tool_use_id(from.metadata)) {
    record.tool_use_id =
        put_written_id(ids, [&](std::string& out) { append_prefixed_id(out, "toolu_", context_.new_uuid()); });
  }
  record.prompt_id = put_id(ids, context_.new_uuid());
  return record;
}

void MessageRecords::append(std::string& out, const PlannedRecord& record, std::string_view ids) const {
  const RecordSource& source = record.source;
  const bool assistant = source.role == Role::Assistant;
  out += head_;
  if (assistant) {
    append_assistant_message(out, source, record.reply_id.in(ids));
  } else {
    out += "{\"content\":";
    append_user_content(out, source, record.tool_use_id.in(ids));
    out += ",\"role\":\"user\"}";
  }
  out += ",\"parentUuid\":";
  if (record.has_parent) {
    json::append_quoted(out, record.parent_uuid.in(ids));
  } else {
    out += "null";
  }
  if (!assistant) {
    out += ",\"permissionMode\":";
    json::append_quoted(out, kPermissionMode);
    out += ",\"promptId\":";
    json::append_quoted(out, record.prompt_id.in(ids));
  }
  out += ",\"sessionId\":";
  json::append_quoted(out, context_.session_id);
  out += ",\"timestamp\":\"";
  append_datetime(out, source.message->timestamp, Zone::PlusZero);
  out += assistant ? "\",\"type\":\"assistant\"" : "\",\"type\":\"user\"";
  out += ",\"userType\":\"external\",\"uuid\":";
  json::append_quoted(out, record.uuid.in(ids));
  out += ",\"version\":";
  json::append_quoted(out, kVersion);
  out += '}';
}

void append_prefixed_id(std::string& out, std::string_view prefix, std::string_view uuid) {
  out += prefix;
  std::size_t digits = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    if (digits == 20) break;
    out.push_back(c);
    ++digits;
  }
}

void append_claude_usage(std::string& out, const TokenUsage& usage) {
  out += "{\"input_tokens\":";
  append_count(out, usage.input_tokens);
  out += ",\"output_tokens\":";
  append_count(out, usage.output_tokens);
  out += '}';
}

}  // namespace trovane::claude
