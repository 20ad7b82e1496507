// Reading one session: the database when it exists (the agent keeps its sessions only
// there), else the storage files; then one conversion into the interchange model.
#include "providers/opencode/reading.hpp"

#include <algorithm>

#include "platform/sqlite.hpp"
#include "platform/system.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

// Text that is not JSON stands as null: such a record carries nothing to convert.
json::Value parse_data(const std::string& text) {
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value();
}

Result<sqlite::Statement> prepare_bound(sqlite::Connection& db, std::string_view sql,
                                        const std::string& id) {
  Result<sqlite::Statement> stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return fail(b.error());
  return stmt;
}

std::optional<DateTime> millis_time(const json::Value* value) {
  if (!value) return std::nullopt;
  const auto millis = json_int64(*value);
  if (!millis) return std::nullopt;
  return DateTime::from_unix_millis_checked(*millis);
}

const json::Value* time_member(const json::Value& obj, std::string_view key) {
  const json::Value* time = member(obj, "time");
  return time ? member(*time, key) : nullptr;
}

// The text at `key` when the key is there; only when it is missing altogether, the text
// at model.<key>. Nothing when the chosen value is not text.
std::optional<std::string> model_field(const json::Value& message, std::string_view key) {
  const json::Value* chosen = member(message, key);
  if (!chosen) {
    if (const json::Value* model = member(message, "model")) chosen = member(*model, key);
  }
  if (chosen && chosen->is_string()) return chosen->get<std::string>();
  return std::nullopt;
}

std::optional<std::uint64_t> count_of(const json::Value& tokens, std::string_view key) {
  const json::Value* value = member(tokens, key);
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string patch_text(const json::Value& part) {
  const std::string* hash = string_member(part, "hash");
  std::string files;
  if (const json::Value* list = member(part, "files"); list && list->is_array()) {
    for (const json::Value& file : *list) {
      if (!file.is_string()) continue;
      if (!files.empty()) files += ", ";
      files += file.get_ref<const std::string&>();
    }
  }
  return "[Patch: " + (hash ? *hash : std::string()) + " (files: " + files + ")]";
}

std::optional<ContentBlock> file_block(const json::Value& part) {
  const std::string* mime = string_member(part, "mime");
  const std::string* filename = string_member(part, "filename");
  const std::string* url = string_member(part, "url");
  const std::string mime_text = mime ? *mime : "application/octet-stream";
  const std::string url_text = url ? *url : "";
  if (mime_text.starts_with("image/") && url_text.starts_with("data:")) {
    const std::string_view rest = std::string_view(url_text).substr(5);
    const auto marker = rest.find(";base64,");
    if (marker == std::string_view::npos) return std::nullopt;
    return ContentBlock::Image{std::string(rest.substr(0, marker)), std::string(rest.substr(marker + 8))};
  }
  if (url_text.empty()) return std::nullopt;
  return ContentBlock::File{filename ? *filename : "file", url_text};
}

std::optional<ContentBlock> tool_block(const json::Value& part) {
  const std::string* call = string_member(part, "callID");
  std::string content;
  bool is_error = false;
  if (const json::Value* state = member(part, "state")) {
    // A failed call keeps its text under "error", with no "output".
    if (const std::string* output = string_member(*state, "output")) {
      content = *output;
    } else if (const std::string* error = string_member(*state, "error")) {
      content = *error;
    }
    const std::string* status = string_member(*state, "status");
    is_error = status && *status == "error";
  }
  return ContentBlock::ToolResult{call ? *call : "", std::move(content), is_error};
}

}  // namespace

namespace {

// The session's rows. With `data` null only the readable rows are counted, for a check
// that needs no JSON: the outcome (success or which error) is the same either way.
Result<RowCounts> read_rows(const std::string& session_id, OpenCodeSessionData* data) {
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());
  RowCounts counts;

  Result<sqlite::Statement> session = db->prepare(sql::kSelectSession);
  if (!session) return fail(session.error());
  Result<json::Value> object = query_session_row(*session, session_id);
  if (!object) return fail(object.error());
  if (data) data->session = std::move(*object);

  Result<sqlite::Statement> messages = prepare_bound(*db, sql::kSelectMessages, session_id);
  if (!messages) return fail(messages.error());
  for (;;) {
    Result<bool> row = messages->step();
    if (!row || !*row) break;  // a failing step keeps the rows read so far
    auto id = utf8_column(*messages, 0);
    auto sid = utf8_column(*messages, 1);
    auto created = messages->int_if_int(2);
    auto updated = messages->int_if_int(3);
    if (!id || !sid || !created || !updated || messages->column_type(4) != sqlite::ColumnType::Text) continue;
    ++counts.messages;
    if (!data) continue;
    json::Value value = parse_data(messages->column_text(4));
    if (value.is_object()) {
      value["id"] = *id;
      value["sessionID"] = *sid;
    }
    data->messages.emplace_back(*created, std::move(value));
  }

  Result<sqlite::Statement> parts = prepare_bound(*db, sql::kSelectParts, session_id);
  if (!parts) return fail(parts.error());
  for (;;) {
    Result<bool> row = parts->step();
    if (!row || !*row) break;
    auto id = utf8_column(*parts, 0);
    auto message_id = utf8_column(*parts, 1);
    auto sid = utf8_column(*parts, 2);
    auto created = parts->int_if_int(3);
    auto updated = parts->int_if_int(4);
    if (!id || !message_id || !sid || !created || !updated || parts->column_type(5) != sqlite::ColumnType::Text) {
      continue;
    }
    ++counts.parts;
    if (!data) continue;
    json::Value value = parse_data(parts->column_text(5));
    if (value.is_object()) {
      value["id"] = *id;
      value["messageID"] = *message_id;
      value["sessionID"] = *sid;
    }
    data->parts_by_message[*message_id].push_back(std::move(value));
  }
  return counts;
}

}  // namespace

Result<OpenCodeSessionData> load_session_from_db(const std::string& session_id) {
  OpenCodeSessionData data;
  if (auto read = read_rows(session_id, &data); !read) return fail(read.error());
  return data;
}

Result<RowCounts> count_session_rows(const std::string& session_id) { return read_rows(session_id, nullptr); }

Result<OpenCodeSessionData> load_session_from_files(const std::string& session_id) {
  OpenCodeSessionData data;
  const auto file = find_session_file(session_id);
  if (!file) return fail("Session not found in filesystem");
  Result<json::Value> session = read_json_file(*file);
  if (!session) return fail(session.error());
  data.session = std::move(*session);

  const fs::path message_dir = message_files_dir() / session_id;
  std::error_code ec;
  if (fs::exists(fs::status(message_dir, ec)) && !ec) {
    fs::directory_iterator it(message_dir, ec);
    if (ec) return fail(Error::from_os(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return fail(Error::from_os(ec));
      if (!has_json_extension(it->path())) continue;
      Result<json::Value> message = read_json_file(it->path());
      if (!message) return fail(message.error());
      const json::Value* created = time_member(*message, "created");
      data.messages.emplace_back(created ? json_int64(*created).value_or(0) : 0, std::move(*message));
    }
  }

  // Only this session's messages' part folders: a broken file of another session must
  // not fail this read, and an id that names no plain folder is not followed.
  for (const auto& [created, message] : data.messages) {
    const std::string* message_id = string_member(message, "id");
    if (!message_id || !is_safe_id(*message_id) || data.parts_by_message.contains(*message_id)) continue;
    const fs::path part_dir = part_files_dir() / *message_id;
    if (!fs::is_directory(fs::symlink_status(part_dir, ec)) || ec) continue;
    std::vector<json::Value>& list = data.parts_by_message[*message_id];
    fs::directory_iterator it(part_dir, ec);
    if (ec) return fail(Error::from_os(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return fail(Error::from_os(ec));
      if (!has_json_extension(it->path())) continue;
      Result<json::Value> part = read_json_file(it->path());
      if (!part) return fail(part.error());
      list.push_back(std::move(*part));
    }
  }
  return data;
}

std::vector<MessageWithParts> attach_parts_to_messages(
    std::vector<std::pair<std::int64_t, json::Value>> messages,
    const std::unordered_map<std::string, std::vector<json::Value>>& parts_by_message) {
  std::vector<MessageWithParts> out;
  out.reserve(messages.size());
  for (auto& [created, message] : messages) {
    const std::string* id = string_member(message, "id");
    MessageWithParts record{std::move(message), created, {}};
    if (const auto it = parts_by_message.find(id ? *id : std::string()); it != parts_by_message.end()) {
      record.parts = it->second;
    }
    out.push_back(std::move(record));
  }
  return out;
}

void sort_records_by_time_asc(std::vector<MessageWithParts>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const MessageWithParts& a, const MessageWithParts& b) { return a.created < b.created; });
}

std::optional<ContentBlock> part_call_block(const json::Value& part) {
  const std::string* type = string_member(part, "type");
  if (!type || *type != "tool") return std::nullopt;
  const std::string* call = string_member(part, "callID");
  const std::string* tool = string_member(part, "tool");
  // "unknown" is what a result with no call of its own is stored under: there was no
  // call to give back.
  if (!call || !tool || *tool == "unknown") return std::nullopt;
  std::optional<json::Value> input;
  if (const json::Value* state = member(part, "state")) {
    if (const json::Value* given = member(*state, "input")) input = *given;
  }
  return ContentBlock::ToolUse{*call, *tool, std::move(input)};
}

std::optional<ContentBlock> part_to_block(const json::Value& part) {
  const std::string* type = string_member(part, "type");
  if (!type) return std::nullopt;
  if (*type == "text" || *type == "reasoning") {
    const std::string* text = string_member(part, "text");
    if (!text) return std::nullopt;
    if (*type == "text") return ContentBlock::Text{*text};
    return ContentBlock::Thinking{*text, std::nullopt};
  }
  if (*type == "patch") return ContentBlock::Text{patch_text(part)};
  if (*type == "tool") return tool_block(part);
  if (*type == "file") return file_block(part);
  return std::nullopt;
}

std::optional<TrovaneMessage> record_to_message(const MessageWithParts& record, DateTime now) {
  const json::Value& message = record.message;
  Role role = Role::User;
  std::string role_text = "user";
  if (const std::string* r = string_member(message, "role")) {
    if (*r == "assistant") {
      role = Role::Assistant;
      role_text = "assistant";
    } else if (*r != "user") {
      return std::nullopt;
    }
  }

  TrovaneMessage out;
  for (const json::Value& part : record.parts) {
    // Only the assistant makes calls; a tool part of a user message holds a result.
    if (role == Role::Assistant) {
      if (auto call = part_call_block(part)) out.content.push_back(std::move(*call));
    }
    if (auto block = part_to_block(part)) out.content.push_back(std::move(*block));
  }
  if (out.content.empty()) return std::nullopt;

  if (const std::string* id = string_member(message, "id")) out.id = *id;
  out.role = role;
  // A missing time stands as now, in whole milliseconds as the stored times are.
  out.timestamp = millis_time(time_member(message, "created"))
                      .value_or(DateTime::from_unix_millis(now.unix_millis()));
  if (const std::string* parent = string_member(message, "parentID")) out.parent_id = *parent;

  MessageMetadata metadata;
  metadata.source = SourceMetadata{model_field(message, "providerID").value_or("opencode"), std::nullopt,
                                   role_text};
  metadata.model = model_field(message, "modelID");
  if (const json::Value* tokens = member(message, "tokens")) {
    metadata.usage = TokenUsage{count_of(*tokens, "input"), count_of(*tokens, "output"),
                                count_of(*tokens, "total")};
  }
  metadata.extra = json::Value::object();
  if (const std::string* finish = string_member(message, "finish")) metadata.extra["finish"] = *finish;
  if (const json::Value* cost = member(message, "cost"); cost && cost->is_number()) {
    metadata.extra["cost"] = cost->get<double>();
  }
  if (const std::string* agent = string_member(message, "agent")) metadata.extra["agent"] = *agent;
  if (const std::string* mode = string_member(message, "mode")) metadata.extra["mode"] = *mode;
  out.metadata = std::move(metadata);
  return out;
}

TrovaneSession data_to_session(OpenCodeSessionData data, const std::string& requested_id, DateTime now) {
  std::vector<MessageWithParts> records =
      attach_parts_to_messages(std::move(data.messages), data.parts_by_message);
  sort_records_by_time_asc(records);

  TrovaneSession out;
  for (const MessageWithParts& record : records) {
    if (auto message = record_to_message(record, now)) out.messages.push_back(std::move(*message));
  }
  const json::Value& session = data.session;
  const std::string* id = string_member(session, "id");
  out.session.id = id ? *id : requested_id;
  if (const std::string* title = string_member(session, "title")) out.session.title = *title;
  if (const std::string* dir = string_member(session, "directory")) out.session.project_dir = *dir;
  out.session.created_at = millis_time(time_member(session, "created"));
  out.session.last_active_at = millis_time(time_member(session, "updated"));

  out.meta.version = "1.0";
  out.meta.converted_from = "opencode";
  out.meta.converted_at = now;
  out.meta.trovane_version = "0.1.4";
  out.meta.source_session_id = out.session.id;
  out.meta.source_provider = "opencode";
  out.meta.converted_by = "trovane-cli";
  return out;
}

Result<TrovaneSession> read_session(const std::string& session_id) {
  if (auto ok = check_session_id(session_id); !ok) return fail(ok.error());
  // With a database, it alone holds the agent's sessions (see list_sessions).
  Result<OpenCodeSessionData> data =
      database_exists() ? load_session_from_db(session_id) : load_session_from_files(session_id);
  if (!data) return fail(data.error());
  return data_to_session(std::move(*data), session_id, platform::now_utc());
}

}  // namespace trovane::opencode
