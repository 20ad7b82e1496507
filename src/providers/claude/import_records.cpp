// Builds each record of an imported Claude Code session: the permission-mode and
// custom-title records and one user or assistant record per message.
#include "providers/claude/import_records.hpp"

#include "json/datetime.hpp"
#include "providers/common/message_text.hpp"

namespace trovane::claude {

namespace {

// The mode the resumed conversation starts in: the agent restores it from the
// transcript, so anything looser would skip the user's permission prompts.
constexpr const char* kPermissionMode = "default";
// Written as `version` into each message record, whatever program the session came from.
constexpr const char* kVersion = "2.1.116";
// Stands in only when a message's metadata names no model, so `model` is always present in an
// assistant message.
constexpr const char* kDefaultModel = "claude-sonnet-4-1";

// Joins the text blocks with one line feed between neighbours; blocks without text leave no gap,
// and no texts at all give an empty string.
std::string joined_texts(const std::vector<ContentBlock>& blocks) {
  std::string out;
  // A flag rather than a test for empty `out`, so an empty first text keeps its separator: "" and
  // "a" give "\na", not "a".
  bool first = true;
  for (std::string_view text : text_block_texts(blocks)) {
    if (!first) out += '\n';
    out += text;
    first = false;
  }
  return out;
}

// Decides in user_content between an array of result blocks and the forms made from joined text.
bool has_tool_results(const std::vector<ContentBlock>& blocks) {
  for (const ContentBlock& block : blocks) {
    if (block.as<ContentBlock::ToolResult>()) return true;
  }
  return false;
}

json::Value text_object(const std::string& text) {
  return json::Value{{"text", text}, {"type", "text"}};
}

// One tool_result per result block, so each tool call keeps its own output and id,
// then the message's texts; the agent reads such a record back as the same results.
json::Value tool_results_content(const std::vector<ContentBlock>& blocks) {
  json::Value content = json::Value::array();
  for (const ContentBlock& block : blocks) {
    if (const auto* result = block.as<ContentBlock::ToolResult>()) {
      json::Value object{{"content", result->content},
                         {"tool_use_id", result->tool_use_id},
                         {"type", "tool_result"}};
      // Written only when the source block states it, so an explicit false stays false and an
      // unstated one stays absent.
      if (result->is_error) object["is_error"] = *result->is_error;
      content.push_back(std::move(object));
    }
  }
  // A second pass puts the texts after all results, even those that stood before or between them
  // in the message; the order within each kind is kept, and blocks of other kinds are dropped.
  for (const ContentBlock& block : blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) content.push_back(text_object(text->text));
  }
  return content;
}

// The call id for a tool message that has no result blocks of its own. Missing metadata, an
// `extra` that is not an object and an id that is not a string all count as no id; an empty string
// is passed on as given.
std::optional<std::string> extra_tool_use_id(const TrovaneMessage& message) {
  if (!message.metadata) return std::nullopt;
  const json::Value& extra = message.metadata->extra;
  if (!extra.is_object()) return std::nullopt;
  auto it = extra.find("tool_use_id");
  if (it == extra.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Picks one of three shapes: result blocks in a user or tool message become an array of results
// and texts; a tool message without them becomes an array holding one result made from its joined
// text; anything else becomes a plain string.
json::Value user_content(const RecordContext& context, const TrovaneMessage& message) {
  if ((message.role == Role::User || message.role == Role::Tool) && has_tool_results(message.content)) {
    return tool_results_content(message.content);
  }
  if (message.role != Role::Tool) return joined_texts(message.content);
  std::optional<std::string> given = extra_tool_use_id(message);
  // A UUID is drawn only when the message gives no id, so a given id keeps its link to the call it
  // answers.
  std::string id = given ? std::move(*given) : prefixed_id("toolu_", context.new_uuid());
  json::Value result{{"content", joined_texts(message.content)},
                     {"tool_use_id", std::move(id)},
                     {"type", "tool_result"}};
  return json::Value::array({std::move(result)});
}

// The assistant's blocks with a Claude form; `tool_use` notes whether a call is among them.
json::Value assistant_content(const std::vector<ContentBlock>& blocks, bool& tool_use) {
  json::Value content = json::Value::array();
  // Reset here so that the outcome depends on these blocks alone, not on what the caller's
  // variable held.
  tool_use = false;
  for (const ContentBlock& block : blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) {
      content.push_back(text_object(text->text));
    } else if (const auto* thinking = block.as<ContentBlock::Thinking>()) {
      // The model API refuses a whole resumed request over one unsigned thinking block.
      if (!thinking->signature) continue;
      json::Value object{{"thinking", thinking->thinking}, {"type", "thinking"}};
      object["signature"] = *thinking->signature;
      content.push_back(std::move(object));
    } else if (const auto* call = block.as<ContentBlock::ToolUse>()) {
      // The agent's API refuses a tool call without arguments, so a call that came
      // without any (or with null) is written with an empty argument object.
      json::Value object{{"id", call->id}, {"name", call->name}, {"type", "tool_use"}};
      object["input"] = call->input && !call->input->is_null() ? *call->input : json::Value::object();
      content.push_back(std::move(object));
      tool_use = true;
    }
  }
  // Keeps the array from being empty: a message holding nothing but unsigned thinking becomes one
  // empty text block.
  if (content.empty()) content.push_back(text_object(""));
  return content;
}

json::Value assistant_message(const TrovaneMessage& message, const std::string& reply_id) {
  bool tool_use = false;
  // Must run before the object below is built, because it sets the `tool_use` that chooses
  // `stop_reason`.
  json::Value content = assistant_content(message.content, tool_use);
  const std::optional<MessageMetadata>& metadata = message.metadata;
  json::Value object{
      {"content", std::move(content)},
      {"id", reply_id},
      {"model", metadata && metadata->model ? *metadata->model : std::string(kDefaultModel)},
      {"role", "assistant"},
      {"stop_reason", tool_use ? "tool_use" : "end_turn"},
      {"type", "message"},
      {"usage", metadata && metadata->usage ? usage_to_claude_json(*metadata->usage)
                                            : json::Value::object()},
  };
  return object;
}

}  // namespace

json::Value permission_mode_record(const std::string& session_id) {
  return json::Value{{"permissionMode", kPermissionMode},
                     {"sessionId", session_id},
                     {"type", "permission-mode"}};
}

json::Value custom_title_record(const std::string& session_id, const std::string& title) {
  return json::Value{{"customTitle", title}, {"sessionId", session_id}, {"type", "custom-title"}};
}

// Fills the fields common to both kinds of record, then adds the message by role; every role but
// Assistant is written as "user". `uuid` is overwritten before `parent_uuid` is read, so the two
// must not refer to the same string, or the record would name itself as its parent.
json::Value message_record(const RecordContext& context, const TrovaneMessage& message,
                           const std::optional<std::string>& parent_uuid, std::string& uuid,
                           std::string& reply_id) {
  uuid = context.new_uuid();
  json::Value record = json::Value::object();
  record["cwd"] = context.cwd;
  record["entrypoint"] = "cli";
  record["gitBranch"] = context.git_branch;
  record["isSidechain"] = false;
  // The key is present even without a parent: the first record of a chain carries null.
  record["parentUuid"] = parent_uuid ? json::Value(*parent_uuid) : json::Value(nullptr);
  record["sessionId"] = context.session_id;
  record["timestamp"] = format_datetime(message.timestamp, Zone::PlusZero);
  record["userType"] = "external";
  record["uuid"] = uuid;
  record["version"] = kVersion;
  if (message.role == Role::Assistant) {
    // Over assistant, assistant, user, assistant, the first two records share one id, the user
    // record empties it and the last draws a new one.
    if (reply_id.empty()) reply_id = prefixed_id("msg_", context.new_uuid());
    record["message"] = assistant_message(message, reply_id);
    record["type"] = "assistant";
  } else {
    reply_id.clear();
    json::Value content = user_content(context, message);
    record["message"] = json::Value{{"content", std::move(content)}, {"role", "user"}};
    record["permissionMode"] = kPermissionMode;
    record["promptId"] = context.new_uuid();
    record["type"] = "user";
  }
  return record;
}

// Hyphens are skipped without being counted, so "msg_" with 123e4567-e89b-42d3-a456-426614174000
// gives msg_123e4567e89b42d3a456. A shorter text gives all the digits it has.
std::string prefixed_id(std::string_view prefix, std::string_view uuid) {
  std::string out(prefix);
  std::size_t digits = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    if (digits == 20) break;
    out.push_back(c);
    ++digits;
  }
  return out;
}

json::Value usage_to_claude_json(const TokenUsage& usage) {
  // A count that is not known becomes null rather than 0, which keeps it apart from a real zero. A
  // message with no usage at all never gets here: assistant_message writes an empty object for it.
  auto count = [](const std::optional<std::uint64_t>& n) {
    return n ? json::Value(*n) : json::Value(nullptr);
  };
  return json::Value{{"input_tokens", count(usage.input_tokens)},
                     {"output_tokens", count(usage.output_tokens)}};
}

}  // namespace trovane::claude
