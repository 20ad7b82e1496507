// Reading one session: the database when it exists (the agent keeps its sessions only
// there), read straight from its rows, else the storage files parsed as values; then
// the one conversion of the records' facts into the interchange model.
#include "providers/opencode/reading.hpp"

#include <algorithm>

#include "platform/line_batches.hpp"
#include "platform/sqlite.hpp"
#include "platform/system.hpp"
#include "providers/opencode/data_reader.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/record_facts.hpp"
#include "providers/opencode/records.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace sqlite = platform::sqlite;

// Text that is not JSON stands as null: such a record carries nothing to convert.
json::Value parse_data(std::string_view text) {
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

const json::Value* time_member(const json::Value& obj, std::string_view key) {
  const json::Value* time = member(obj, "time");
  return time ? member(*time, key) : nullptr;
}

}  // namespace

namespace {

// The session's readable rows: the session object is returned, and each message and
// part row that has the right kinds of values goes to `on_message(id, session id,
// created, data)` and `on_part(id, message id, session id, data)`, all messages before
// any part, and `after_messages()` between the two. The texts are views that last for
// the call.
struct Nothing {
  void operator()() const {}
};
template <class OnMessage, class OnPart, class AfterMessages = Nothing>
Result<json::Value> walk_rows(const std::string& session_id, OnMessage&& on_message, OnPart&& on_part,
                              AfterMessages after_messages = {}) {
  Result<sqlite::Connection> db = sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
  if (!db) return fail(db.error());

  Result<sqlite::Statement> session = db->prepare(sql::kSelectSession);
  if (!session) return fail(session.error());
  Result<json::Value> object = query_session_row(*session, session_id);
  if (!object) return fail(object.error());

  Result<sqlite::Statement> messages = prepare_bound(*db, sql::kSelectMessages, session_id);
  if (!messages) return fail(messages.error());
  for (;;) {
    Result<bool> row = messages->step();
    if (!row || !*row) break;  // a failing step keeps the rows read so far
    auto id = utf8_column_view(*messages, 0);
    auto sid = utf8_column_view(*messages, 1);
    auto created = messages->int_if_int(2);
    auto updated = messages->int_if_int(3);
    if (!id || !sid || !created || !updated || messages->column_type(4) != sqlite::ColumnType::Text) continue;
    on_message(*id, *sid, *created, messages->column_text_view(4));
  }
  after_messages();

  Result<sqlite::Statement> parts = prepare_bound(*db, sql::kSelectParts, session_id);
  if (!parts) return fail(parts.error());
  for (;;) {
    Result<bool> row = parts->step();
    if (!row || !*row) break;
    auto id = utf8_column_view(*parts, 0);
    auto message_id = utf8_column_view(*parts, 1);
    auto sid = utf8_column_view(*parts, 2);
    auto created = parts->int_if_int(3);
    auto updated = parts->int_if_int(4);
    if (!id || !message_id || !sid || !created || !updated || parts->column_type(5) != sqlite::ColumnType::Text) {
      continue;
    }
    on_part(*id, *message_id, *sid, parts->column_text_view(5));
  }
  return object;
}

}  // namespace

Result<OpenCodeSessionData> load_session_from_db(const std::string& session_id) {
  OpenCodeSessionData data;
  Result<json::Value> session = walk_rows(
      session_id,
      [&](std::string_view id, std::string_view sid, std::int64_t created, std::string_view text) {
        json::Value value = parse_data(text);
        if (value.is_object()) {
          value["id"] = id;
          value["sessionID"] = sid;
        }
        data.messages.emplace_back(created, std::move(value));
      },
      [&](std::string_view id, std::string_view message_id, std::string_view sid, std::string_view text) {
        json::Value value = parse_data(text);
        if (value.is_object()) {
          value["id"] = id;
          value["messageID"] = message_id;
          value["sessionID"] = sid;
        }
        data.parts_by_message[std::string(message_id)].push_back(std::move(value));
      });
  if (!session) return fail(session.error());
  data.session = std::move(*session);
  return data;
}

Result<RowCounts> count_session_rows(const std::string& session_id) {
  RowCounts counts;
  Result<json::Value> session = walk_rows(
      session_id, [&](std::string_view, std::string_view, std::int64_t, std::string_view) { ++counts.messages; },
      [&](std::string_view, std::string_view, std::string_view, std::string_view) { ++counts.parts; });
  if (!session) return fail(session.error());
  return counts;
}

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
  return part_blocks(part_facts(part)).call;
}

std::optional<ContentBlock> part_to_block(const json::Value& part) { return part_blocks(part_facts(part)).block; }

std::optional<TrovaneMessage> record_to_message(const MessageWithParts& record, DateTime now) {
  std::vector<PartBlocks> parts;
  parts.reserve(record.parts.size());
  for (const json::Value& part : record.parts) parts.push_back(part_blocks(part_facts(part)));
  return facts_to_message(message_facts(record.message), std::move(parts), now);
}

TrovaneSession data_to_session(OpenCodeSessionData data, const std::string& requested_id, DateTime now) {
  std::vector<MessageWithParts> records =
      attach_parts_to_messages(std::move(data.messages), data.parts_by_message);
  sort_records_by_time_asc(records);

  TrovaneSession out = session_shell(data.session, requested_id, now);
  for (const MessageWithParts& record : records) {
    if (auto message = record_to_message(record, now)) out.messages.push_back(std::move(*message));
  }
  return out;
}

// The session straight from its rows: each data text is read into its facts, and a
// part's blocks are made at once and kept under its message id until the messages take
// them. Parts of no message of the session are not read at all.
// Rows, outcomes and defaults are those of load_session_from_db and data_to_session.
Result<TrovaneSession> read_session_from_db(const std::string& session_id, DateTime now) {
  struct Row {
    std::int64_t created = 0;
    std::string column_id;
    MessageFacts facts;
    std::size_t parts = 0;  // index of the message's Parts
  };
  // Each message takes a copy of the parts under its id; the last one to ask takes them.
  struct Parts {
    std::size_t askers = 0;
    std::vector<PartBlocks> blocks;
  };
  std::vector<Row> rows;
  std::vector<Parts> parts;
  // Message id -> index in `parts`, looked up by the row's own text.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> parts_of;

  // The data texts are read a batch at a time on other threads while the rows are
  // stepped; each batch's facts are taken here in row order.
  struct ReadMessage {
    std::size_t row;
    bool is_object;
    MessageFacts facts;
  };
  platform::LineBatches<std::vector<ReadMessage>> message_batches(
      [](const platform::LineBatch& batch) {
        std::vector<ReadMessage> out;
        out.reserve(batch.lines.size());
        for (const platform::LineBatch::Line& line : batch.lines) {
          ReadMessage& read = out.emplace_back(ReadMessage{line.number, false, {}});
          read.facts = read_message_data(batch.line(line), read.is_object);
        }
        return out;
      },
      [&](std::vector<ReadMessage>&& batch) {
        for (ReadMessage& read : batch) {
          Row& row = rows[read.row];
          row.facts = std::move(read.facts);
          if (read.is_object) row.facts.id = std::move(row.column_id);
        }
        return true;
      });
  platform::LineBatches<std::vector<std::pair<std::size_t, PartBlocks>>> part_batches(
      [](const platform::LineBatch& batch) {
        std::vector<std::pair<std::size_t, PartBlocks>> out;
        out.reserve(batch.lines.size());
        for (const platform::LineBatch::Line& line : batch.lines) {
          out.emplace_back(line.number, part_blocks(read_part_data(batch.line(line))));
        }
        return out;
      },
      [&](std::vector<std::pair<std::size_t, PartBlocks>>&& batch) {
        for (auto& [index, blocks] : batch) parts[index].blocks.push_back(std::move(blocks));
        return true;
      });

  Result<json::Value> session = walk_rows(
      session_id,
      [&](std::string_view id, std::string_view, std::int64_t created, std::string_view text) {
        // The row is there before its text is handed over: a batch may be taken at once.
        rows.push_back({created, std::string(id), {}, 0});
        message_batches.add(text, rows.size() - 1);
      },
      [&](std::string_view, std::string_view message_id, std::string_view, std::string_view text) {
        const auto it = parts_of.find(message_id);
        if (it == parts_of.end()) return;  // no message of the session takes it
        part_batches.add(text, it->second);
      },
      [&] {
        message_batches.finish();
        for (Row& row : rows) {
          const auto [it, fresh] = parts_of.try_emplace(row.facts.id.value_or(std::string()), parts.size());
          if (fresh) parts.emplace_back();
          row.parts = it->second;
          ++parts[row.parts].askers;
        }
      });
  if (!session) return fail(session.error());
  part_batches.finish();

  TrovaneSession out = session_shell(*session, session_id, now);
  // The rows come in time order from the query; only a store that does not keep to it
  // pays for sorting.
  const auto earlier = [](const Row& a, const Row& b) { return a.created < b.created; };
  if (!std::is_sorted(rows.begin(), rows.end(), earlier)) std::stable_sort(rows.begin(), rows.end(), earlier);
  for (Row& row : rows) {
    Parts& own = parts[row.parts];
    std::vector<PartBlocks> blocks = --own.askers == 0 ? std::move(own.blocks) : own.blocks;
    if (auto message = facts_to_message(std::move(row.facts), std::move(blocks), now)) {
      out.messages.push_back(std::move(*message));
    }
  }
  return out;
}

Result<TrovaneSession> read_session(const std::string& session_id) {
  if (auto ok = check_session_id(session_id); !ok) return fail(ok.error());
  const DateTime now = platform::now_utc();
  // With a database, it alone holds the agent's sessions (see list_sessions).
  if (database_exists()) return read_session_from_db(session_id, now);
  Result<OpenCodeSessionData> data = load_session_from_files(session_id);
  if (!data) return fail(data.error());
  return data_to_session(std::move(*data), session_id, now);
}

}  // namespace trovane::opencode
