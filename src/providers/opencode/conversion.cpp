// Message and part objects for the import. A tool call of an assistant message becomes a
// "tool" part, and its later result fills that part: the agent sends tool parts to the
// model only from assistant messages, so a result left on its own message is never seen.
#include "providers/opencode/conversion.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "providers/common/base_instructions.hpp"

namespace trovane::opencode {

namespace {

const json::Value* extra_value(const TrovaneMessage& message, std::string_view key) {
  if (!message.metadata || !message.metadata->extra.is_object()) return nullptr;
  const json::Value& extra = message.metadata->extra;
  const auto it = extra.find(key);
  return it == extra.end() ? nullptr : &*it;
}

std::string provider_id(const TrovaneMessage& message) {
  if (!message.metadata) return "openai";
  const MessageMetadata& metadata = *message.metadata;
  if (!metadata.source) return provider_for_model(metadata.model);
  const std::string& source = metadata.source->provider;
  if (source.empty() || source == "codex" || source == "openai") return "openai";
  if (source == "claude" || source == "anthropic") return "anthropic";
  return source;  // "opencode" and any other name as given
}

std::string model_id(const TrovaneMessage& message, const std::string& provider) {
  if (message.metadata && message.metadata->model && !message.metadata->model->empty()) {
    return *message.metadata->model;
  }
  return provider == "anthropic" ? "claude-sonnet-4-5" : "gpt-5.3-codex";
}

json::Value time_span(std::int64_t start, std::int64_t end) {
  return json::Value{{"start", start}, {"end", end}};
}

// The state of a finished call as the agent writes it: a failed one keeps its text
// under "error" and has no output, title or metadata.
json::Value error_state(json::Value input, const std::string& error, std::int64_t start, std::int64_t end) {
  return json::Value{{"status", "error"}, {"input", std::move(input)}, {"error", error},
                     {"time", time_span(start, end)}};
}

json::Value completed_state(json::Value input, const std::string& output, const std::string& title,
                            std::int64_t start, std::int64_t end) {
  return json::Value{{"status", "completed"}, {"input", std::move(input)}, {"output", output},
                     {"title", title}, {"metadata", json::Value::object()},
                     {"time", time_span(start, end)}};
}

bool is_error(const ContentBlock::ToolResult& result) { return result.is_error.value_or(false); }

// A result with no call to join: a part of its own, on its own message.
json::Value lone_result_part(const ContentBlock::ToolResult& result, std::int64_t t) {
  json::Value state = is_error(result) ? error_state(json::Value::object(), result.content, t, t)
                                       : completed_state(json::Value::object(), result.content,
                                                         "Tool result", t, t);
  return json::Value{{"type", "tool"}, {"callID", result.tool_use_id}, {"tool", "unknown"},
                     {"state", std::move(state)}};
}

json::Value call_part(const ContentBlock::ToolUse& call, std::int64_t t) {
  json::Value input = call.input && call.input->is_object() ? *call.input : json::Value::object();
  return json::Value{{"type", "tool"}, {"callID", call.id}, {"tool", call.name},
                     {"state", completed_state(std::move(input), "", call.name, t, t)}};
}

// The call's part once its result is known; `end` is the result's message time.
void fill_call(json::Value& part, const ContentBlock::ToolResult& result, std::int64_t end) {
  json::Value& state = part["state"];
  const std::int64_t start = state["time"]["start"].get<std::int64_t>();
  if (is_error(result)) {
    state = error_state(std::move(state["input"]), result.content, start, end);
  } else {
    state["output"] = result.content;
    state["time"]["end"] = end;
  }
}

json::Value block_part(const ContentBlock& block, bool assistant, std::int64_t t) {
  if (const auto* b = block.as<ContentBlock::Text>()) return {{"type", "text"}, {"text", b->text}};
  if (const auto* b = block.as<ContentBlock::Thinking>()) return {{"type", "reasoning"}, {"text", b->thinking}};
  if (const auto* b = block.as<ContentBlock::ToolUse>()) {
    if (assistant) return call_part(*b, t);
    return {{"type", "text"},
            {"text", fmt::format("[Tool Use: {} (id={})]\nInput: {}", b->name, b->id,
                                 b->input ? json::to_compact(*b->input) : std::string())}};
  }
  if (const auto* b = block.as<ContentBlock::ToolResult>()) return lone_result_part(*b, t);
  if (const auto* b = block.as<ContentBlock::Image>()) {
    return {{"type", "file"}, {"mime", b->mime_type}, {"filename", "image.png"},
            {"url", fmt::format("data:{};base64,{}", b->mime_type, b->data)}};
  }
  const auto& f = *block.as<ContentBlock::File>();
  return {{"type", "file"}, {"mime", "text/plain"}, {"filename", f.path}, {"url", f.content.value_or("")}};
}

json::Value message_object(const TrovaneMessage& message, bool assistant, const std::string& directory) {
  const std::string provider = provider_id(message);
  const std::string model = model_id(message, provider);
  const std::string agent = metadata_extra_string(message, "agent").value_or("build");
  const std::string mode = metadata_extra_string(message, "mode").value_or(agent);

  json::Value object = json::Value::object();
  object["providerID"] = provider;
  object["modelID"] = model;
  object["model"] = json::Value{{"providerID", provider}, {"modelID", model}};
  object["agent"] = agent;
  object["mode"] = mode;
  if (assistant) {
    object["path"] = json::Value{{"cwd", directory}, {"root", directory}};
    const json::Value* cost = extra_value(message, "cost");
    object["cost"] = cost ? *cost : json::Value(0);
    const json::Value* finish = extra_value(message, "finish");
    object["finish"] = finish ? *finish : json::Value("stop");
  }
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  if (message.metadata && message.metadata->usage) {
    input = message.metadata->usage->input_tokens.value_or(0);
    output = message.metadata->usage->output_tokens.value_or(0);
  }
  object["tokens"] = json::Value{{"input", input}, {"output", output}, {"reasoning", 0},
                                 {"cache", json::Value{{"read", 0}, {"write", 0}}}};
  for (const char* key : {"error", "summary", "system", "tools", "variant"}) {
    if (const json::Value* value = extra_value(message, key)) object[key] = *value;
  }
  return object;
}

}  // namespace

std::optional<std::string> metadata_extra_string(const TrovaneMessage& message, std::string_view key) {
  const json::Value* value = extra_value(message, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::string provider_for_model(const std::optional<std::string>& model) {
  return model && model->starts_with("claude") ? "anthropic" : "openai";
}

ConvertedMessages convert_messages(const std::vector<TrovaneMessage>& messages,
                                   const std::string& session_id, const std::string& directory,
                                   const IdSource& new_id) {
  ConvertedMessages out;
  std::optional<std::string> last_user;
  // Calls of assistant messages still waiting for their result: call id -> part index.
  std::unordered_map<std::string, std::size_t> open_calls;

  for (const TrovaneMessage& message : messages) {
    // Another agent's system prompt would reach the model as a user message of its own.
    if (is_agent_base_instructions(message)) continue;
    const std::int64_t time = message.timestamp.unix_millis();
    const bool assistant = message.role == Role::Assistant;

    // Results that join an earlier call give no part of their own; so do results that
    // follow their call in this same assistant message, filled once its part exists.
    std::vector<const ContentBlock*> own_blocks;
    std::vector<const ContentBlock::ToolResult*> same_message_results;
    std::unordered_set<std::string> calls_here;
    for (const ContentBlock& block : message.content) {
      if (const auto* call = block.as<ContentBlock::ToolUse>(); call && assistant) {
        calls_here.insert(call->id);
      }
      if (const auto* result = block.as<ContentBlock::ToolResult>()) {
        if (const auto it = open_calls.find(result->tool_use_id); it != open_calls.end()) {
          fill_call(out.parts[it->second].object, *result, time);
          open_calls.erase(it);
          continue;
        }
        if (calls_here.contains(result->tool_use_id)) {
          same_message_results.push_back(result);
          continue;
        }
      }
      own_blocks.push_back(&block);
    }
    if (message.role == Role::Tool && !message.content.empty() && own_blocks.empty()) continue;

    const std::string id = new_id("msg");
    json::Value object = message_object(message, assistant, directory);
    object["id"] = id;
    object["sessionID"] = session_id;
    object["role"] = assistant ? "assistant" : "user";
    object["time"] = json::Value{{"created", time}};
    switch (message.role) {
      case Role::User:
      case Role::System:
      case Role::Developer:
        last_user = id;
        break;
      case Role::Assistant:
      case Role::Tool:
        if (last_user) object["parentID"] = *last_user;
        break;
    }
    out.messages.push_back({id, time, std::move(object)});

    for (const ContentBlock* block : own_blocks) {
      json::Value part = block_part(*block, assistant, time + 1);
      const std::string part_id = new_id("prt");
      part["id"] = part_id;
      part["sessionID"] = session_id;
      part["messageID"] = id;
      if (const auto* call = block->as<ContentBlock::ToolUse>(); call && assistant) {
        open_calls[call->id] = out.parts.size();
      }
      out.parts.push_back({part_id, id, time + 1, std::move(part)});
    }
    for (const ContentBlock::ToolResult* result : same_message_results) {
      if (const auto it = open_calls.find(result->tool_use_id); it != open_calls.end()) {
        fill_call(out.parts[it->second].object, *result, time + 1);
        open_calls.erase(it);
      }
    }
  }
  return out;
}

}  // namespace trovane::opencode
