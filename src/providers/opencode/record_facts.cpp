// The facts of parsed message and part values, and the one set of rules that turns facts
// into the model: roles, timestamps, metadata, and the block each kind of part gives.
#include "providers/opencode/record_facts.hpp"

#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

// Gives an owned copy, so the facts built from it do not depend on the parsed value staying alive.
std::optional<std::string> text_at(const json::Value& obj, std::string_view key) {
  const std::string* text = string_member(obj, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A missing "time" and a missing key inside it both come out as null, which int_at takes without a
// check by the caller.
const json::Value* time_member(const json::Value& obj, std::string_view key) {
  const json::Value* time = member(obj, "time");
  return time ? member(*time, key) : nullptr;
}

std::optional<std::int64_t> int_at(const json::Value* value) {
  return value ? json_int64(*value) : std::nullopt;
}

// The number comes from stored data and may be any 64-bit value, hence the checked conversion; an
// empty result leaves the caller to choose a fallback.
std::optional<DateTime> millis_time(std::optional<std::int64_t> millis) {
  if (!millis) return std::nullopt;
  return DateTime::from_unix_millis_checked(*millis);
}

// The text at `key` when the key is there; only when it is missing altogether, the text
// at model.<key>.
std::optional<std::string> model_field(const json::Value& message, std::string_view key) {
  // The fallback turns on whether the key is there, not on its kind: a "modelID" holding 5 beside
  // a model.modelID of "x" gives nothing, not "x".
  const json::Value* chosen = member(message, key);
  if (!chosen) {
    if (const json::Value* model = member(message, "model")) chosen = member(*model, key);
  }
  if (chosen && chosen->is_string()) return chosen->get<std::string>();
  return std::nullopt;
}

std::optional<std::uint64_t> count_of(const json::Value& tokens, std::string_view key) {
  const json::Value* value = member(tokens, key);
  // The unsigned case is taken first so that a count above the signed 64-bit maximum keeps its
  // value. A negative or fractional number gives no count at all, not zero.
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// Moves the url and filename out of the part. An image with a data url becomes an Image block; an
// image at an ordinary address, or a file of another type, becomes a File block with the whole
// url.
std::optional<ContentBlock> file_block(PartFacts& part) {
  const std::string_view mime = part.mime ? std::string_view(*part.mime) : "application/octet-stream";
  std::string url = part.url ? std::move(*part.url) : std::string();
  if (mime.starts_with("image/") && url.starts_with("data:")) {
    // The 5 is the length of "data:" and the 8 below that of ";base64,". For
    // "data:image/png;base64,AAAA" the rest is "image/png;base64,AAAA", the marker is at 9, the
    // type is "image/png" and the data starts at 17 with "AAAA". The block's type thus comes from
    // the url; the part's mime only picks the branch.
    const std::string_view rest = std::string_view(url).substr(5);
    const auto marker = rest.find(";base64,");
    // An image data url in another encoding gives no block; it does not fall through to the File
    // case.
    if (marker == std::string_view::npos) return std::nullopt;
    return ContentBlock::Image{std::string(rest.substr(0, marker)), std::string(rest.substr(marker + 8))};
  }
  if (url.empty()) return std::nullopt;
  return ContentBlock::File{part.filename ? std::move(*part.filename) : std::string("file"), std::move(url)};
}

// Picks the block by the part's type and moves the texts it uses out of the part. The call id is
// copied, because part_blocks still needs it for the call. A missing or unlisted type gives no
// block.
std::optional<ContentBlock> own_block(PartFacts& part, const std::string* call_id) {
  if (!part.type) return std::nullopt;
  const std::string& type = *part.type;
  if (type == "text" || type == "reasoning") {
    // Only missing text drops the part; an empty string still gives a block.
    if (!part.text) return std::nullopt;
    if (type == "text") return ContentBlock::Text{std::move(*part.text)};
    return ContentBlock::Thinking{std::move(*part.text), std::nullopt};
  }
  if (type == "patch") {
    // Hash "abc" with files "a.cpp, b.cpp" gives "[Patch: abc (files: a.cpp, b.cpp)]". The block
    // is made even when both are missing.
    return ContentBlock::Text{"[Patch: " + part.hash.value_or("") + " (files: " + part.files + ")]"};
  }
  if (type == "tool") {
    // A failed call keeps its text under "error", with no "output".
    std::string content = part.output  ? std::move(*part.output)
                          : part.error ? std::move(*part.error)
                                       : std::string();
    // The status alone marks the failure; text under "error" with another status is kept as an
    // ordinary result.
    const bool is_error = part.status && *part.status == "error";
    return ContentBlock::ToolResult{call_id ? *call_id : std::string(), std::move(content), is_error};
  }
  if (type == "file") return file_block(part);
  return std::nullopt;
}

}  // namespace

MessageFacts message_facts(const json::Value& message) {
  MessageFacts f;
  f.id = text_at(message, "id");
  f.role = text_at(message, "role");
  f.parent = text_at(message, "parentID");
  f.finish = text_at(message, "finish");
  f.agent = text_at(message, "agent");
  f.mode = text_at(message, "mode");
  f.created = int_at(time_member(message, "created"));
  f.provider = model_field(message, "providerID");
  f.model = model_field(message, "modelID");
  // The flag is set apart from the counts, so a "tokens" member with no usable count still leads
  // to a usage entry on the message.
  if (const json::Value* tokens = member(message, "tokens")) {
    f.has_tokens = true;
    f.input_tokens = count_of(*tokens, "input");
    f.output_tokens = count_of(*tokens, "output");
    f.total_tokens = count_of(*tokens, "total");
  }
  if (const json::Value* cost = member(message, "cost"); cost && cost->is_number()) f.cost = cost->get<double>();
  return f;
}

PartFacts part_facts(const json::Value& part) {
  PartFacts f;
  f.type = text_at(part, "type");
  f.text = text_at(part, "text");
  f.hash = text_at(part, "hash");
  f.call_id = text_at(part, "callID");
  f.tool = text_at(part, "tool");
  f.mime = text_at(part, "mime");
  f.filename = text_at(part, "filename");
  f.url = text_at(part, "url");
  if (const json::Value* list = member(part, "files"); list && list->is_array()) {
    for (const json::Value& file : *list) {
      if (!file.is_string()) continue;
      // The separator depends on what has been written, not on the position, so skipped elements
      // leave no gap: ["a", 3, "b"] gives "a, b".
      if (!f.files.empty()) f.files += ", ";
      f.files += file.get_ref<const std::string&>();
    }
  }
  if (const json::Value* state = member(part, "state")) {
    f.output = text_at(*state, "output");
    f.error = text_at(*state, "error");
    f.status = text_at(*state, "status");
    // The input is copied whole, whatever its kind, since the call block passes it on as a value
    // and not as text.
    if (const json::Value* input = member(*state, "input")) f.input = *input;
  }
  return f;
}

PartBlocks part_blocks(PartFacts part) {
  PartBlocks out;
  // Points into the part itself, so it holds the id only until the call below moves it away.
  const std::string* call_id = part.call_id ? &*part.call_id : nullptr;
  // The part's own block must be built before the call: it copies the id that the call then takes.
  // The other way round, the result would carry a moved-from id and no longer pair with its call.
  out.block = own_block(part, call_id);
  // "unknown" is what a result with no call of its own is stored under: there was no
  // call to give back.
  if (part.type && *part.type == "tool" && call_id && part.tool && *part.tool != "unknown") {
    out.call = ContentBlock::ToolUse{std::move(*part.call_id), std::move(*part.tool), std::move(part.input)};
  }
  return out;
}

// A message with no role counts as the user's; a role other than the two known ones gives nothing.
std::optional<TrovaneMessage> message_without_blocks(MessageFacts facts, DateTime now) {
  Role role = Role::User;
  const char* role_text = "user";
  if (facts.role) {
    if (*facts.role == "assistant") {
      role = Role::Assistant;
      role_text = "assistant";
    } else if (*facts.role != "user") {
      return std::nullopt;
    }
  }

  TrovaneMessage out;
  if (facts.id) out.id = std::move(*facts.id);
  out.role = role;
  // A missing time stands as now, in whole milliseconds as the stored times are.
  out.timestamp = millis_time(facts.created).value_or(DateTime::from_unix_millis(now.unix_millis()));
  out.parent_id = std::move(facts.parent);

  MessageMetadata metadata;
  metadata.source = SourceMetadata{facts.provider ? std::move(*facts.provider) : std::string("opencode"),
                                   std::nullopt, role_text};
  metadata.model = std::move(facts.model);
  if (facts.has_tokens) metadata.usage = TokenUsage{facts.input_tokens, facts.output_tokens, facts.total_tokens};
  // In key order, each at the end.
  json::Value::object_t extra;
  // The end hint fits only while the keys are added in alphabetical order: agent, cost, finish,
  // mode. A new key belongs at its place in that order.
  if (facts.agent) extra.emplace_hint(extra.end(), "agent", std::move(*facts.agent));
  if (facts.cost) extra.emplace_hint(extra.end(), "cost", *facts.cost);
  if (facts.finish) extra.emplace_hint(extra.end(), "finish", std::move(*facts.finish));
  if (facts.mode) extra.emplace_hint(extra.end(), "mode", std::move(*facts.mode));
  metadata.extra = std::move(extra);
  out.metadata = std::move(metadata);
  return out;
}

void add_part_blocks(TrovaneMessage& message, std::span<PartBlocks> parts) {
  // Only the assistant makes calls; a tool part of a user message holds a result.
  const bool calls = message.role == Role::Assistant;
  std::size_t blocks = 0;
  // Counts under the same conditions as the loop below, and the two must change together. A text
  // part and a tool part with a call give 1 + 2 = 3 blocks on an assistant message, 1 + 1 = 2 on a
  // user one.
  for (const PartBlocks& part : parts) blocks += (part.call && calls) + part.block.has_value();
  message.content.reserve(message.content.size() + blocks);
  for (PartBlocks& part : parts) {
    // The call goes in directly before its result, so the pair stays adjacent and in order.
    if (part.call && calls) message.content.push_back(std::move(*part.call));
    if (part.block) message.content.push_back(std::move(*part.block));
  }
}

std::optional<TrovaneMessage> facts_to_message(MessageFacts facts, std::vector<PartBlocks> parts, DateTime now) {
  std::optional<TrovaneMessage> out = message_without_blocks(std::move(facts), now);
  if (!out) return std::nullopt;
  add_part_blocks(*out, parts);
  // Can be tested only after the parts are added, as the first step returns every accepted message
  // empty. A caller that runs the two steps itself has to make this test too.
  if (out->content.empty()) return std::nullopt;
  return out;
}

TrovaneSession session_shell(const json::Value& session, const std::string& requested_id, DateTime now) {
  TrovaneSession out;
  const std::string* id = string_member(session, "id");
  out.session.id = id ? *id : requested_id;
  out.session.title = text_at(session, "title");
  out.session.project_dir = text_at(session, "directory");
  // Unlike a message's timestamp, a missing session time stays absent and is not replaced by now.
  out.session.created_at = millis_time(int_at(time_member(session, "created")));
  out.session.last_active_at = millis_time(int_at(time_member(session, "updated")));

  // Uses the id settled above, which is the session's own when it has one, so it must follow that
  // assignment.
  out.meta = make_meta("opencode", out.session.id, now);
  return out;
}

}  // namespace trovane::opencode
