// Message and part rows for the import. A tool call of an assistant message becomes a
// "tool" part, and its later result fills that part: the agent sends tool parts to the
// model only from assistant messages, so a result left on its own message is never seen.
// The data texts are written straight from the session's records, keys in byte order,
// rather than built as values first: that was most of the import's time and memory.
#include "providers/opencode/conversion.hpp"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "providers/common/base_instructions.hpp"

namespace trovane::opencode {

namespace {

// The pointer leads into the message's own metadata, so it holds only while the message stays in
// place unchanged. Null means the key is absent; a key present with a JSON null gives a real
// pointer, which is why `"error":null` is copied and not dropped.
const json::Value* extra_value(const TrovaneMessage& message, std::string_view key) {
  if (!message.metadata || !message.metadata->extra.is_object()) return nullptr;
  const json::Value& extra = message.metadata->extra;
  const auto it = extra.find(key);
  return it == extra.end() ? nullptr : &*it;
}

// A recorded source outranks the model name: source "codex" with model "claude-x" still gives
// "openai". The model decides only when there is no source. Names are matched exactly, so "Claude"
// passes through as its own provider.
std::string provider_id(const TrovaneMessage& message) {
  if (!message.metadata) return "openai";
  const MessageMetadata& metadata = *message.metadata;
  if (!metadata.source) return provider_for_model(metadata.model);
  const std::string& source = metadata.source->provider;
  if (source.empty() || source == "codex" || source == "openai") return "openai";
  if (source == "claude" || source == "anthropic") return "anthropic";
  return source;  // "opencode" and any other name as given
}

// An empty model name counts as a missing one. The fallback hangs on the provider's final name, so
// provider_id must run first; a provider such as "opencode" takes the second default.
std::string model_id(const TrovaneMessage& message, const std::string& provider) {
  if (message.metadata && message.metadata->model && !message.metadata->model->empty()) {
    return *message.metadata->model;
  }
  return provider == "anthropic" ? "claude-sonnet-4-5" : "gpt-5.3-codex";
}

// A result that carries no flag counts as a success.
bool is_error(const ContentBlock::ToolResult& result) {
  return result.is_error.value_or(false);
}

template <class Int>
void append_int(std::string& out, Int n) {
  // The longest 64-bit value, the lowest signed one, takes 20 characters, so 24 are enough.
  // to_chars writes no terminating zero, hence the append up to `r.ptr`.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// `,"key":`, for a member after the first.
void key(std::string& out, std::string_view name) {
  // The name goes out unescaped, so it must be plain text without quotes or backslashes, as the
  // fixed names passed here are.
  out += ",\"";
  out += name;
  out += "\":";
}

void append_time_span(std::string& out, std::int64_t start, std::int64_t end) {
  out += "{\"end\":";
  append_int(out, end);
  out += ",\"start\":";
  append_int(out, start);
  out += '}';
}

// The state of a finished call as the agent writes it: a failed one keeps its text
// under "error" and has no output, title or metadata. A null `input` stands for the
// empty object.
void append_state(std::string& out, bool failed, const json::Value* input, std::string_view text,
                  std::string_view title, std::int64_t start, std::int64_t end) {
  // Byte order puts "error" before "input", so the two forms already differ at their first key and
  // the opening brace is written inside the branch.
  if (failed) {
    out += "{\"error\":";
    json::append_quoted(out, text);
    out += ",\"input\":";
  } else {
    out += "{\"input\":";
  }
  if (input) {
    json::append_compact(out, *input);
  } else {
    out += "{}";
  }
  if (failed) {
    out += ",\"status\":\"error\",\"time\":";
    append_time_span(out, start, end);
    out += '}';
    return;
  }
  // "metadata" and "output" sort between "input" and "status", and "title" comes after "time";
  // moving one of them would break the key order.
  out += ",\"metadata\":{},\"output\":";
  json::append_quoted(out, text);
  out += ",\"status\":\"completed\",\"time\":";
  append_time_span(out, start, end);
  out += ",\"title\":";
  json::append_quoted(out, title);
  out += '}';
}

void append_tool_part(std::string& out, std::string_view call_id, std::string_view tool, bool failed,
                      const json::Value* input, std::string_view text, std::string_view title, std::int64_t start,
                      std::int64_t end) {
  out += "{\"callID\":";
  json::append_quoted(out, call_id);
  out += ",\"state\":";
  append_state(out, failed, input, text, title, start, end);
  out += ",\"tool\":";
  json::append_quoted(out, tool);
  out += ",\"type\":\"tool\"}";
}

void append_text_part(std::string& out, std::string_view text, std::string_view type) {
  out += "{\"text\":";
  json::append_quoted(out, text);
  // `type` is written unescaped; the callers pass only "text" and "reasoning".
  out += ",\"type\":\"";
  out += type;
  out += "\"}";
}

void append_file_part(std::string& out, std::string_view filename, std::string_view mime,
                      std::string_view url_head, std::string_view url_tail = {}) {
  out += "{\"filename\":";
  json::append_quoted(out, filename);
  out += ",\"mime\":";
  json::append_quoted(out, mime);
  out += ",\"type\":\"file\",\"url\":";
  // Quoting needs the whole url as one string, so the two pieces are joined first. An empty tail
  // skips that copy, with the same output.
  if (url_tail.empty()) {
    json::append_quoted(out, url_head);
  } else {
    std::string url;
    url.reserve(url_head.size() + url_tail.size());
    url.append(url_head).append(url_tail);
    json::append_quoted(out, url);
  }
  out += '}';
}

}  // namespace

std::string provider_for_model(const std::optional<std::string>& model) {
  return model && model->starts_with("claude") ? "anthropic" : "openai";
}

// The plan keeps pointers into `messages`, and the call tables hold views of its ids, so the
// vector must outlive the plan and must not change meanwhile. Each message is gone through twice:
// first its results are sorted out, then its parts are made.
ImportPlan plan_rows(const std::vector<TrovaneMessage>& messages, const IdSource& new_id) {
  ImportPlan plan;
  // Kept as an index because `plan.messages` grows and may move its elements.
  std::optional<std::size_t> last_user;
  // Calls of assistant messages still waiting for their result: call id -> part index.
  std::unordered_map<std::string_view, std::size_t> open_calls;
  std::vector<const ContentBlock*> own_blocks;
  std::vector<const ContentBlock::ToolResult*> same_message_results;
  std::unordered_set<std::string_view> calls_here;

  for (const TrovaneMessage& message : messages) {
    // Another agent's system prompt would reach the model as a user message of its own.
    if (is_agent_base_instructions(message)) continue;
    const std::int64_t time = message.timestamp.unix_millis();
    const bool assistant = message.role == Role::Assistant;

    // Results that join an earlier call give no part of their own; so do results that
    // follow their call in this same assistant message, filled once its part exists.
    own_blocks.clear();
    same_message_results.clear();
    calls_here.clear();
    for (const ContentBlock& block : message.content) {
      // Only calls of assistant messages are noted. A result that answers a call in a user message
      // finds no match and keeps a part of its own.
      if (const auto* call = block.as<ContentBlock::ToolUse>(); call && assistant) {
        calls_here.insert(call->id);
      }
      if (const auto* result = block.as<ContentBlock::ToolResult>()) {
        // Calls from earlier messages are tried first. This message's own calls are not in
        // `open_calls` yet, because they have no part index until the second loop.
        if (const auto it = open_calls.find(result->tool_use_id); it != open_calls.end()) {
          plan.parts[it->second].result = result;
          plan.parts[it->second].result_end = time;
          // A call takes one result. Once it is closed, a later message's result with the same id
          // becomes a part of its own.
          open_calls.erase(it);
          continue;
        }
        // Blocks are read in order, so this matches only a result that comes after its call; one
        // placed before the call stays among the message's own blocks.
        if (calls_here.contains(result->tool_use_id)) {
          same_message_results.push_back(result);
          continue;
        }
      }
      own_blocks.push_back(&block);
    }
    // Skipped before an id is drawn, so a tool message taken up whole leaves no gap in the ids.
    // One that had no content to begin with is still written, and so is an assistant message
    // without blocks.
    if (message.role == Role::Tool && !message.content.empty() && own_blocks.empty()) continue;

    const std::size_t index = plan.messages.size();
    PlannedMessage& planned = plan.messages.emplace_back();
    planned.message = &message;
    planned.id = new_id("msg");
    planned.time = time;
    planned.assistant = assistant;
    switch (message.role) {
      case Role::User:
      case Role::System:
      case Role::Developer:
        // System and developer messages start a turn just as user messages do, so the replies
        // after them take them as parent.
        last_user = index;
        break;
      case Role::Assistant:
      case Role::Tool:
        // Stays empty when no user, system or developer message has come before.
        planned.parent = last_user;
        break;
    }

    for (const ContentBlock* block : own_blocks) {
      if (const auto* call = block->as<ContentBlock::ToolUse>(); call && assistant) {
        // The size before the push is the index the new part will get. If an id is repeated, the
        // entry moves on to the newer call.
        open_calls[call->id] = plan.parts.size();
      }
      plan.parts.push_back({block, index, new_id("prt"), nullptr, 0});
    }
    for (const ContentBlock::ToolResult* result : same_message_results) {
      if (const auto it = open_calls.find(result->tool_use_id); it != open_calls.end()) {
        plan.parts[it->second].result = result;
        // Equal to part_time, so the call starts and ends at the same moment: a message at 2000
        // gives 2001 to 2001. A result from a later message ends at that message's own time
        // instead.
        plan.parts[it->second].result_end = time + 1;
        open_calls.erase(it);
      }
    }
  }
  return plan;
}

// The order of the writes is the key order: "model" before "modelID", "parentID" before "path",
// "time" before "tokens" before "tools". A new key has to go in at its sorted place.
void append_message_data(std::string& out, const ImportPlan& plan, const PlannedMessage& planned,
                         const std::string& directory) {
  const TrovaneMessage& message = *planned.message;
  const std::string provider = provider_id(message);
  const std::string model = model_id(message, provider);
  const json::Value* agent_value = extra_value(message, "agent");
  const json::Value* mode_value = extra_value(message, "mode");
  // A value that is not a string counts as absent, while an empty string is kept. The mode falls
  // back to the agent found here, so agent "plan" without a mode gives mode "plan".
  const std::string_view agent = agent_value && agent_value->is_string()
                                     ? std::string_view(agent_value->get_ref<const std::string&>())
                                     : std::string_view("build");
  const std::string_view mode =
      mode_value && mode_value->is_string() ? std::string_view(mode_value->get_ref<const std::string&>()) : agent;
  // The metadata keys copied as they are, in byte order among the others.
  auto copied = [&](const char* name) {
    if (const json::Value* value = extra_value(message, name)) {
      key(out, name);
      json::append_compact(out, *value);
    }
  };

  // "agent" is written for every message, so each later member can safely begin with a comma.
  out += "{\"agent\":";
  json::append_quoted(out, agent);
  if (planned.assistant) {
    key(out, "cost");
    // The recorded value is copied whatever its type: the string "0.5" stays a string.
    if (const json::Value* cost = extra_value(message, "cost")) {
      json::append_compact(out, *cost);
    } else {
      out += '0';
    }
  }
  copied("error");
  if (planned.assistant) {
    key(out, "finish");
    if (const json::Value* finish = extra_value(message, "finish")) {
      json::append_compact(out, *finish);
    } else {
      out += "\"stop\"";
    }
  }
  key(out, "mode");
  json::append_quoted(out, mode);
  out += ",\"model\":{\"modelID\":";
  json::append_quoted(out, model);
  out += ",\"providerID\":";
  json::append_quoted(out, provider);
  out += "},\"modelID\":";
  json::append_quoted(out, model);
  if (planned.parent) {
    key(out, "parentID");
    json::append_quoted(out, plan.messages[*planned.parent].id);
  }
  if (planned.assistant) {
    out += ",\"path\":{\"cwd\":";
    json::append_quoted(out, directory);
    out += ",\"root\":";
    json::append_quoted(out, directory);
    out += '}';
  }
  key(out, "providerID");
  json::append_quoted(out, provider);
  // Tool, system and developer messages all become "user" rows.
  out += planned.assistant ? ",\"role\":\"assistant\"" : ",\"role\":\"user\"";
  copied("summary");
  copied("system");
  out += ",\"time\":{\"created\":";
  append_int(out, planned.time);
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  // Usage that was not recorded, in whole or in part, counts as 0.
  if (message.metadata && message.metadata->usage) {
    input = message.metadata->usage->input_tokens.value_or(0);
    output = message.metadata->usage->output_tokens.value_or(0);
  }
  out += "},\"tokens\":{\"cache\":{\"read\":0,\"write\":0},\"input\":";
  append_int(out, input);
  out += ",\"output\":";
  append_int(out, output);
  out += ",\"reasoning\":0}";
  copied("tools");
  copied("variant");
  out += '}';
}

// The kinds are tried in turn and each branch returns. The last lines take whatever is left to be
// a File, so a new kind of block needs a branch before them.
void append_part_data(std::string& out, const ImportPlan& plan, const PlannedPart& part) {
  const ContentBlock& block = *part.block;
  const std::int64_t t = plan.part_time(part);
  if (const auto* b = block.as<ContentBlock::Text>()) return append_text_part(out, b->text, "text");
  if (const auto* b = block.as<ContentBlock::Thinking>()) return append_text_part(out, b->thinking, "reasoning");
  if (const auto* b = block.as<ContentBlock::ToolUse>()) {
    // Outside an assistant message a call is spelled out as text, since a tool part there would
    // not reach the model.
    if (plan.messages[part.message].assistant) {
      // Input that is not an object, such as `[1]`, is replaced by the empty object.
      const json::Value* input = b->input && b->input->is_object() ? &*b->input : nullptr;
      // A call that was never answered is written as completed, with empty output and a span of no
      // length.
      if (!part.result) return append_tool_part(out, b->id, b->name, false, input, "", b->name, t, t);
      return append_tool_part(out, b->id, b->name, is_error(*part.result), input, part.result->content, b->name, t,
                              part.result_end);
    }
    std::string text;
    // The fixed pieces add up to 26 characters, so 32 covers them; the input comes on top of that.
    text.reserve(32 + b->name.size() + b->id.size());
    text.append("[Tool Use: ").append(b->name).append(" (id=").append(b->id).append(")]\nInput: ");
    // An absent input leaves nothing after "Input: ", while a JSON null is written as "null".
    if (b->input) json::append_compact(text, *b->input);
    return append_text_part(out, text, "text");
  }
  // Only results that joined no call get here. They carry just the call's id, so the tool's name
  // is given as "unknown".
  if (const auto* b = block.as<ContentBlock::ToolResult>()) {
    return append_tool_part(out, b->tool_use_id, "unknown", is_error(*b), nullptr, b->content, "Tool result", t,
                            t);
  }
  if (const auto* b = block.as<ContentBlock::Image>()) {
    std::string head;
    // "data:" and ";base64," make up the 13.
    head.reserve(13 + b->mime_type.size());
    head.append("data:").append(b->mime_type).append(";base64,");
    return append_file_part(out, "image.png", b->mime_type, head, b->data);
  }
  const auto& f = *block.as<ContentBlock::File>();
  append_file_part(out, f.path, "text/plain", f.content ? std::string_view(*f.content) : std::string_view());
}

ConvertedMessages convert_messages(const std::vector<TrovaneMessage>& messages, const std::string& session_id,
                                   const std::string& directory, const IdSource& new_id) {
  const ImportPlan plan = plan_rows(messages, new_id);
  ConvertedMessages out;
  std::string text;
  for (const PlannedMessage& m : plan.messages) {
    // One buffer serves all rows; the append functions add to its end, so it must be emptied
    // first.
    text.clear();
    append_message_data(text, plan, m, directory);
    json::Value object = json::parse(text).value();
    // The ids are set after parsing because the data text leaves them out.
    object["id"] = m.id;
    object["sessionID"] = session_id;
    out.messages.push_back({m.id, m.time, std::move(object)});
  }
  for (const PlannedPart& p : plan.parts) {
    text.clear();
    append_part_data(text, plan, p);
    json::Value object = json::parse(text).value();
    const std::string& message_id = plan.messages[p.message].id;
    object["id"] = p.id;
    object["messageID"] = message_id;
    object["sessionID"] = session_id;
    out.parts.push_back({p.id, message_id, plan.part_time(p), std::move(object)});
  }
  return out;
}

}  // namespace trovane::opencode
