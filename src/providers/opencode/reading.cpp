// Reading one session: the database when it exists (the agent keeps its sessions only
// there), read straight from its rows, else the storage files parsed as values; then
// the one conversion of the records' facts into the interchange model.
#include "providers/opencode/reading.hpp"

#include <algorithm>
#include <future>
#include <system_error>

#include "platform/line_batches.hpp"
#include "platform/parallel.hpp"
#include "platform/sqlite.hpp"
#include "platform/system.hpp"
#include "providers/opencode/data_reader.hpp"
#include "providers/opencode/opencode_provider.hpp"
#include "providers/opencode/part_join.hpp"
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

Result<sqlite::Statement> prepare_bound(sqlite::Connection& db, std::string_view sql, const std::string& id) {
  Result<sqlite::Statement> stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return fail(b.error());
  return stmt;
}

// The result points into `obj`, so it must be used before that object is changed or destroyed.
const json::Value* time_member(const json::Value& obj, std::string_view key) {
  const json::Value* time = member(obj, "time");
  return time ? member(*time, key) : nullptr;
}

}  // namespace

namespace {

Result<sqlite::Connection> open_database() {
  return sqlite::Connection::open(database_path(), sqlite::OpenMode::ReadWrite);
}

// The session object of the session's row.
Result<json::Value> session_object(sqlite::Connection& db, const std::string& session_id) {
  Result<sqlite::Statement> session = db.prepare(sql::kSelectSession);
  if (!session) return fail(session.error());
  return query_session_row(*session, session_id);
}

// The session's readable message rows, each one that has the right kinds of values
// going to `on_message(id, session id, created, data)`; the texts are views that last
// for the call.
template <class OnMessage>
Result<void> step_message_rows(sqlite::Connection& db, const std::string& session_id, OnMessage&& on_message) {
  Result<sqlite::Statement> messages = prepare_bound(db, sql::kSelectMessages, session_id);
  if (!messages) return fail(messages.error());
  for (;;) {
    Result<bool> row = messages->step();
    if (!row || !*row) break;  // a failing step keeps the rows read so far
    auto id = utf8_column_view(*messages, 0);
    auto sid = utf8_column_view(*messages, 1);
    auto created = messages->int_if_int(2);
    auto updated = messages->int_if_int(3);
    auto data = messages->text_view_if_text(4);
    if (!id || !sid || !created || !updated || !data) continue;
    on_message(*id, *sid, *created, *data);
  }
  return {};
}

// The same for the part rows: `on_part(id, message id, session id, data)`.
template <class OnPart>
Result<void> step_part_rows(sqlite::Connection& db, const std::string& session_id, OnPart&& on_part) {
  Result<sqlite::Statement> parts = prepare_bound(db, sql::kSelectParts, session_id);
  if (!parts) return fail(parts.error());
  for (;;) {
    Result<bool> row = parts->step();
    if (!row || !*row) break;
    auto id = utf8_column_view(*parts, 0);
    auto message_id = utf8_column_view(*parts, 1);
    auto sid = utf8_column_view(*parts, 2);
    auto created = parts->int_if_int(3);
    auto updated = parts->int_if_int(4);
    auto data = parts->text_view_if_text(5);
    if (!id || !message_id || !sid || !created || !updated || !data) continue;
    on_part(*id, *message_id, *sid, *data);
  }
  return {};
}

// The session's readable rows on one connection: the session object is returned, and
// every message row goes to `on_message` before any part row goes to `on_part`.
template <class OnMessage, class OnPart>
Result<json::Value> walk_rows(const std::string& session_id, OnMessage&& on_message, OnPart&& on_part) {
  Result<sqlite::Connection> db = open_database();
  if (!db) return fail(db.error());

  Result<json::Value> object = session_object(*db, session_id);
  if (!object) return fail(object.error());

  if (auto r = step_message_rows(*db, session_id, on_message); !r) return fail(r.error());
  if (auto r = step_part_rows(*db, session_id, on_part); !r) return fail(r.error());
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

// Stricter than the database path: there an unreadable row is skipped, here a message or part file
// that read_json_file refuses fails the whole session. Files without the JSON extension are
// ignored.
Result<OpenCodeSessionData> load_session_from_files(const std::string& session_id) {
  OpenCodeSessionData data;
  const auto file = find_session_file(session_id);
  if (!file) return fail("Session not found in filesystem");
  Result<json::Value> session = read_json_file(*file);
  if (!session) return fail(session.error());
  data.session = std::move(*session);

  // The id becomes a folder name here. read_session runs check_session_id before this call, and
  // any other caller has to do so as well.
  const fs::path message_dir = message_files_dir() / session_id;
  std::error_code ec;
  // A session without a message folder is still a session; it loads with no messages.
  if (fs::exists(fs::status(message_dir, ec)) && !ec) {
    fs::directory_iterator it(message_dir, ec);
    if (ec) return fail(Error::from_os(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return fail(Error::from_os(ec));
      if (!has_json_extension(it->path())) continue;
      Result<json::Value> message = read_json_file(it->path());
      if (!message) return fail(message.error());
      // `created` points into the message. Its number is worked out as an argument before
      // emplace_back moves the message, so the two must not be split into a move followed by a
      // read. A missing or non-integer time counts as 0 and sorts before every positive one.
      const json::Value* created = time_member(*message, "created");
      data.messages.emplace_back(created ? json_int64(*created).value_or(0) : 0, std::move(*message));
    }
  }

  // Only this session's messages' part folders: a broken file of another session must
  // not fail this read, and an id that names no plain folder is not followed.
  for (const auto& [created, message] : data.messages) {
    // The `contains` test reads a folder once when two messages share an id; a second pass would
    // append the same parts again.
    const std::string* message_id = string_member(message, "id");
    if (!message_id || !is_safe_id(*message_id) || data.parts_by_message.contains(*message_id)) continue;
    const fs::path part_dir = part_files_dir() / *message_id;
    // symlink_status looks at the entry itself, so a part folder that is a symbolic link does not
    // count as a directory. It is passed over like a missing folder, and the message simply has no
    // parts.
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

// The messages are taken by value and moved into the records, while the parts are copied out of
// the map, so two messages with the same id each get the full list. The messages' order is kept,
// and one without an entry in the map has no parts.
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

// Stability matters for equal times: two messages created at 20 keep the order they were loaded
// in, where std::sort could swap them.
void sort_records_by_time_asc(std::vector<MessageWithParts>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const MessageWithParts& a, const MessageWithParts& b) { return a.created < b.created; });
}

std::optional<ContentBlock> part_call_block(const json::Value& part) {
  return part_blocks(part_facts(part)).call;
}

std::optional<ContentBlock> part_to_block(const json::Value& part) {
  return part_blocks(part_facts(part)).block;
}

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

namespace {

// The blocks of a batch of part texts, and the number each line was given.
struct PartBatch {
  std::vector<std::size_t> numbers;
  std::vector<PartBlocks> blocks;
};

PartBatch read_part_batch(const platform::LineBatch& batch) {
  PartBatch out;
  out.numbers.reserve(batch.lines.size());
  out.blocks.reserve(batch.lines.size());
  for (const platform::LineBatch::Line& line : batch.lines) {
    out.numbers.push_back(line.number);
    out.blocks.push_back(part_blocks(read_part_data(batch.line(line))));
  }
  return out;
}

// The message id of each run of part rows that name one message (a message's parts
// mostly come one after another), one after another in one text.
struct PartRuns {
  std::string ids;
  std::vector<std::size_t> ends;  // where each run's id ends in `ids`

  std::string_view id(std::size_t run) const {
    const std::size_t start = run == 0 ? 0 : ends[run - 1];
    return std::string_view(ids).substr(start, ends[run] - start);
  }
  // The run of the next row.
  std::size_t run_of(std::string_view message_id) {
    if (ends.empty() || id(ends.size() - 1) != message_id) {
      ids += message_id;
      ends.push_back(ids.size());
    }
    return ends.size() - 1;
  }
};

// Steps the part rows, reading their data texts a batch at a time (on `in_flight` other
// threads while the rows are stepped, or here when a batch is full: one text read right
// after its row was stepped took longer, the two codes taking turns in the caches); each
// batch goes to `take` in row order, each row numbered with its run.
template <class Take>
Result<void> read_part_batches(sqlite::Connection& db, const std::string& session_id, std::size_t in_flight,
                               PartRuns& runs, Take&& take) {
  platform::LineBatches<PartBatch> batches(
      read_part_batch,
      [&](PartBatch&& batch) {
        take(std::move(batch));
        return true;
      },
      platform::LineBatch::kBytes, in_flight);
  auto stepped = step_part_rows(
      db, session_id, [&](std::string_view, std::string_view message_id, std::string_view, std::string_view text) {
        batches.add(text, runs.run_of(message_id));
      });
  batches.finish();
  if (!stepped) return fail(stepped.error());
  return {};
}

// The part rows read on a thread of their own: their runs and every batch, joined to the
// messages once both are done.
struct PartRows {
  PartRuns runs;
  std::vector<PartBatch> batches;
};

Result<PartRows> read_part_rows(sqlite::Connection& db, const std::string& session_id, std::size_t in_flight) {
  PartRows rows;
  auto read = read_part_batches(db, session_id, in_flight, rows.runs,
                                [&](PartBatch&& batch) { rows.batches.push_back(std::move(batch)); });
  if (!read) return fail(read.error());
  return rows;
}

// Joins batches of part rows, in row order, to the messages: the runs a batch reaches
// are looked up together, their slots fetched at once rather than one miss after another
// between the rows' other work, and each stretch of a batch's rows of one run goes to
// its messages at once.
class BatchJoin {
 public:
  BatchJoin(PartJoin& join, const PartRuns& runs) : join_(join), runs_(runs) {}

  void take(PartBatch& batch) {
    if (batch.numbers.empty()) return;
    const std::size_t done = groups_.size();
    ids_.clear();
    for (std::size_t run = done; run <= batch.numbers.back(); ++run) ids_.push_back(runs_.id(run));
    groups_.resize(done + ids_.size());
    join_.groups(ids_, std::span(groups_).subspan(done));

    const std::span<PartBlocks> blocks(batch.blocks);
    for (std::size_t i = 0, end = 0; i < blocks.size(); i = end) {
      while (end < blocks.size() && batch.numbers[end] == batch.numbers[i]) ++end;
      const std::size_t group = groups_[batch.numbers[i]];
      if (group != PartJoin::kNone) join_.add(group, blocks.subspan(i, end - i));
    }
  }

 private:
  PartJoin& join_;
  const PartRuns& runs_;
  std::vector<std::size_t> groups_;  // of each run looked up so far
  std::vector<std::string_view> ids_;
};

// The session's messages in time order, without their blocks: the rows come in it from
// the query, and only a store that does not keep to it pays for sorting. The data texts
// are read a batch at a time, on `in_flight` other threads while the rows are stepped,
// each batch's messages taken in row order.
Result<std::vector<TrovaneMessage>> read_messages(sqlite::Connection& db, const std::string& session_id,
                                                  DateTime now, std::size_t in_flight) {
  // What a row's text gave, read on another thread. The message is made here as the
  // batch is taken, in row order: beside the parts' batches a message batch has one
  // thread, which making the messages there as well held back the whole reading.
  struct ReadMessage {
    std::size_t row;
    bool is_object;
    MessageFacts facts;
  };
  struct Row {
    std::int64_t created = 0;
    std::string id;
  };
  std::vector<Row> rows;
  std::vector<TrovaneMessage> messages;
  std::vector<std::int64_t> created;
  // Sized once from a count of the rows (a hint: a failing count leaves it to the rows
  // themselves, whose statement then gives the error): grown by doubling, the messages
  // were moved and their pages touched anew at each growth, a twentieth of the reading.
  if (Result<sqlite::Statement> count = prepare_bound(db, sql::kCountMessages, session_id)) {
    if (Result<bool> row = count->step(); row && *row) {
      const auto n = static_cast<std::size_t>(std::max<std::int64_t>(count->column_int(0), 0));
      rows.reserve(n);
      messages.reserve(n);
      created.reserve(n);
    }
  }
  platform::LineBatches<std::vector<ReadMessage>> batches(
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
          if (read.is_object) read.facts.id = std::move(row.id);
          if (auto message = message_without_blocks(std::move(read.facts), now)) {
            messages.push_back(std::move(*message));
            created.push_back(row.created);
          }
        }
        return true;
      },
      platform::LineBatch::kBytes, in_flight);
  auto stepped = step_message_rows(
      db, session_id, [&](std::string_view id, std::string_view, std::int64_t time, std::string_view text) {
        // The row is there before its text is handed over: a batch may be taken at once.
        rows.push_back({time, std::string(id)});
        batches.add(text, rows.size() - 1);
      });
  batches.finish();
  if (!stepped) return fail(stepped.error());

  if (!std::is_sorted(created.begin(), created.end())) {
    std::vector<std::size_t> order(messages.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return created[a] < created[b]; });
    std::vector<TrovaneMessage> sorted;
    sorted.reserve(messages.size());
    for (const std::size_t i : order) sorted.push_back(std::move(messages[i]));
    messages = std::move(sorted);
  }
  return messages;
}

}  // namespace

// The session straight from its rows: each data text is read into its facts, and each
// part's blocks are made at once and go to their message. With helper threads to
// spare, the parts are stepped on a connection and a thread of their own while the
// messages are read: the two statements stand apart anyway (neither runs in a
// transaction with the other), and an error of the session or message statement still
// comes before one of the parts.
// Rows, outcomes and defaults are those of load_session_from_db and data_to_session.
Result<TrovaneSession> read_session_from_db(const std::string& session_id, DateTime now) {
  return read_session_from_db(session_id, now, platform::helper_threads());
}

Result<TrovaneSession> read_session_from_db(const std::string& session_id, DateTime now, std::size_t helpers) {
  // Beside this thread: the parts' own thread, one batch of messages and the rest for
  // the parts' batches. With fewer helpers the parts are read here after the messages.
  const bool side_by_side = helpers >= 3;
  std::future<Result<PartRows>> parts_later;
  if (side_by_side) {
    try {
      parts_later = std::async(std::launch::async, [&session_id, in_flight = helpers - 2] {
        Result<sqlite::Connection> db = open_database();
        return db ? read_part_rows(*db, session_id, in_flight) : fail(db.error());
      });
    } catch (const std::system_error&) {
      // No thread to be had: the parts are read here after the messages.
    }
  }

  Result<sqlite::Connection> db = open_database();
  if (!db) return fail(db.error());
  Result<json::Value> session = session_object(*db, session_id);
  if (!session) return fail(session.error());
  Result<std::vector<TrovaneMessage>> messages = read_messages(*db, session_id, now, side_by_side ? 1 : helpers);
  if (!messages) return fail(messages.error());

  TrovaneSession out = session_shell(*session, session_id, now);
  out.messages = std::move(*messages);
  PartJoin join(out.messages);
  if (parts_later.valid()) {
    Result<PartRows> rows = parts_later.get();
    if (!rows) return fail(rows.error());
    BatchJoin batch_join(join, rows->runs);
    for (PartBatch& batch : rows->batches) batch_join.take(batch);
  } else {
    PartRuns runs;
    BatchJoin batch_join(join, runs);
    auto read =
        read_part_batches(*db, session_id, helpers, runs, [&](PartBatch&& batch) { batch_join.take(batch); });
    if (!read) return fail(read.error());
  }
  join.finish();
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
