// The JSON text forms of a whole session, its messages and their roles; only the
// metadata can make a write fail, and that is found before anything is written.
#include "model/session.hpp"

#include <array>
#include <tuple>

#include "model/record_forms.hpp"

namespace trovane {
namespace {

// Turns sessions, messages and roles into JSON and back through compile-time field tables, the
// schemas, which the shared record templates walk. Roles have a reader of their own, and
// Kind<Role> plugs it into those templates. Writing first passes the messages through
// check_message and emits text only afterwards, because write_object reports no failure. Reading
// uses SessionSchema directly, or, from a whole text, fills a ReadingSession whose message list
// reports progress and whose parts are then moved into a TrovaneSession.
constexpr std::array<std::string_view, 5> kRoleNames = {"user", "assistant", "tool", "system", "developer"};

// Spells the five names out again for the error text, so a new role has to be added here as well
// as in kRoleNames.
json::ReadError unknown_role(std::string_view text) {
  return model::unknown_variant(text, {"user", "assistant", "tool", "system", "developer"});
}

// The role's name as a string; an unknown name stands just after its closing quote.
json::Expected<Role> read_role_name(json::Reader& r) {
  // Also catches an empty object: deserialize_role calls this for the key, and for {} the next
  // character is '}', not a quote.
  if (r.peek_ws() != '"') return model::failed(r.invalid_type_here("variant identifier"));
  // One buffer per thread serves all calls, so a long message list need not set up a new string
  // for each role. The lookup gives back a Role value, so the result does not point into the
  // buffer.
  thread_local std::string text;
  if (auto s = r.read_string_into(text); !s) return model::failed(std::move(s.error()));
  auto role = role_from_name(text);
  if (!role) return model::failed(r.error(unknown_role(text).message));
  return *role;
}

}  // namespace

namespace model {

// This specialization has to be declared before anything that instantiates Kind<Role>, so it
// stands ahead of the schemas.
template <>
struct Kind<Role> {
  static Done read(json::Reader& r, Role& out) {
    auto role = deserialize_role(r);
    if (!role) return failed(std::move(role.error()));
    // Assigned only after a good read; on failure the caller's role stays as it was.
    out = *role;
    return {};
  }
  // No role counts as absent, not even the default User.
  static bool present(const Role&) { return true; }
  static void write(json::Writer& w, const Role& role) { w.string(role_name(role)); }
};

}  // namespace model

namespace {

// The order of the fields is both the written key order and the element order of the array form.
// The number in length is typed by hand and has to follow the tuple.
struct MessageSchema {
  using Record = TrovaneMessage;
  static constexpr std::string_view expecting = "struct TrovaneMessage";
  static constexpr std::string_view length = "struct TrovaneMessage with 7 elements";
  static constexpr std::tuple fields{
      model::field("id", &TrovaneMessage::id),
      model::field("role", &TrovaneMessage::role),
      model::field("content", &TrovaneMessage::content),
      model::field("timestamp", &TrovaneMessage::timestamp),
      model::field("metadata", &TrovaneMessage::metadata),
      model::field("parent_id", &TrovaneMessage::parent_id),
      model::field("turn_index", &TrovaneMessage::turn_index),
  };
};

// The draining serialize_pretty writes these three keys by hand in the same order; a field added
// here must be added there and in ReadingSessionSchema too.
struct SessionSchema {
  using Record = TrovaneSession;
  static constexpr std::string_view expecting = "struct TrovaneSession";
  static constexpr std::string_view length = "struct TrovaneSession with 3 elements";
  static constexpr std::tuple fields{
      model::field("meta", &TrovaneSession::meta),
      model::field("session", &TrovaneSession::session),
      model::field("messages", &TrovaneSession::messages),
  };
};

// A session as the whole-text entry reads it: the same fields, the messages told one
// by one to whoever follows the reading.
struct ReportedMessages {
  std::vector<TrovaneMessage> list;
  // Borrowed, not owned: the function must outlive the read. Null, like an empty function, means
  // that nobody is told.
  const std::function<void(std::size_t)>* progress = nullptr;
};

// Differs from TrovaneSession only in the type of messages, which is what selects
// Kind<ReportedMessages> for that field.
struct ReadingSession {
  TrovaneMeta meta;
  SessionInfo session;
  ReportedMessages messages;
};

struct ReadingSessionSchema {
  using Record = ReadingSession;
  // Shares the texts of SessionSchema, so faults speak of TrovaneSession whichever way the session
  // was read.
  static constexpr std::string_view expecting = SessionSchema::expecting;
  static constexpr std::string_view length = SessionSchema::length;
  static constexpr std::tuple fields{
      model::field("meta", &ReadingSession::meta),
      model::field("session", &ReadingSession::session),
      model::field("messages", &ReadingSession::messages),
  };
};

// A message without metadata has nothing to flatten and passes.
Result<void> check_message(const TrovaneMessage& message) {
  if (message.metadata) return model::check_flatten(*message.metadata);
  return {};
}

}  // namespace

namespace model {

template <>
struct Kind<ReportedMessages> {
  static Done read(json::Reader& r, ReportedMessages& out) {
    return Kind<std::vector<TrovaneMessage>>::read_each(r, out.list, [&out](const json::Reader& reader) {
      // Both tests are needed: the pointer is null by default, and the one-argument
      // deserialize_text passes an empty function, which would throw if called.
      if (out.progress && *out.progress) (*out.progress)(reader.offset());
    });
  }
};

}  // namespace model

// The enumerator's number is the index, so Role::Tool, 2, gives "tool". A number outside the table
// gives "user" instead of reading past its end.
std::string_view role_name(Role role) {
  auto index = static_cast<std::size_t>(role);
  return index < kRoleNames.size() ? kRoleNames[index] : kRoleNames[0];
}

std::optional<Role> role_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    // The cast relies on kRoleNames standing in the order of the enum: "assistant" is found at
    // index 1 and becomes Role::Assistant.
    if (kRoleNames[i] == name) return static_cast<Role>(i);
  }
  return std::nullopt;
}

// A role is a unit variant: its name as a string, or an object whose one key names
// it with null as the value.
json::Expected<Role> deserialize_role(json::Reader& r) {
  int c = r.peek_ws();
  if (c == '"') return read_role_name(r);
  if (c == json::Reader::kEnd) return model::failed(r.peek_error("EOF while parsing a value"));
  if (c != '{') return model::failed(r.peek_error("expected value"));

  if (auto e = r.enter(); !e) return model::failed(std::move(e.error()));
  r.eat();
  auto role = read_role_name(r);
  if (!role) return role;
  if (auto colon = r.colon(); !colon) return model::failed(std::move(colon.error()));
  int v = r.peek_ws();
  // The first letter only picks the branch; read_ident checks the whole word. So {"tool":null}
  // gives Tool, while {"tool":1} is an invalid type.
  if (v == 'n') {
    if (auto null = r.read_ident("null"); !null) return model::failed(std::move(null.error()));
  } else {
    return model::failed(r.invalid_type_here("unit"));
  }
  r.leave();
  int end = r.peek_ws();
  if (end == '}') {
    r.eat();
    return role;
  }
  if (end == json::Reader::kEnd) return model::failed(r.error("EOF while parsing an object"));
  // A second key ends here: in {"user":null,"tool":null} the character after the first null is a
  // comma, not '}'.
  return model::failed(r.error("expected value"));
}

// ------------------------------------------------------------------ TrovaneMessage

Result<void> TrovaneMessage::serialize_compact(std::string& out) const {
  // The writer decides the layout, so serialize_pretty yields compact text through this one.
  json::Writer writer(out);
  return serialize_pretty(writer);
}

Result<void> TrovaneMessage::serialize_pretty(json::Writer& writer) const {
  if (auto checked = check_message(*this); !checked) return checked;
  model::write_object<MessageSchema>(writer, *this);
  return {};
}

json::Expected<TrovaneMessage> TrovaneMessage::deserialize(json::Reader& reader) {
  return model::read_text<MessageSchema>(reader);
}

json::Expected<std::vector<TrovaneMessage>> TrovaneMessage::deserialize_list(json::Reader& reader) {
  std::vector<TrovaneMessage> messages;
  if (auto e = model::Kind<std::vector<TrovaneMessage>>::read(reader, messages); !e)
    return model::failed(std::move(e.error()));
  return messages;
}

// ------------------------------------------------------------------ TrovaneSession

Result<void> TrovaneSession::serialize_compact(std::string& out) const {
  json::Writer writer(out);
  return serialize_pretty(writer);
}

Result<void> TrovaneSession::serialize_pretty(json::Writer& writer) const {
  for (const TrovaneMessage& message : messages) {
    if (auto checked = check_message(message); !checked) return checked;
  }
  model::write_object<SessionSchema>(writer, *this);
  return {};
}

// The fields as write_object<SessionSchema> writes them, with the buffer drained
// between messages.
Result<void> TrovaneSession::serialize_pretty(json::Writer& writer, std::size_t block,
                                              const std::function<Result<void>(std::string&)>& drain) const {
  // The check cannot be left to the writing loop: text already handed to drain is out of the
  // buffer and could not be taken back.
  for (const TrovaneMessage& message : messages) {
    if (auto checked = check_message(message); !checked) return checked;
  }
  writer.begin_object();
  writer.key("meta");
  meta.serialize_pretty(writer);
  writer.key("session");
  session.serialize_pretty(writer);
  writer.key("messages");
  writer.begin_array();
  for (const TrovaneMessage& message : messages) {
    model::write_object<MessageSchema>(writer, message);  // checked above
    // Tested between messages only, so a buffer can pass block by the length of one message: with
    // block 100, 90 bytes held and a message of 50 adding to them, about 140 go out at once. With
    // block 0 each message is drained on its own.
    if (writer.buffer().size() >= block) {
      // Stopping here leaves the array and object open, so what was drained so far is an
      // unfinished text.
      if (auto drained = drain(writer.buffer()); !drained) return drained;
    }
  }
  writer.end_array();
  writer.end_object();
  // Runs even for a session without messages, and carries at least the closing brackets.
  return drain(writer.buffer());
}

json::Expected<TrovaneSession> TrovaneSession::deserialize(json::Reader& reader) {
  return model::read_text<SessionSchema>(reader);
}

json::Expected<TrovaneSession> TrovaneSession::deserialize_text(std::string_view text) {
  return deserialize_text(text, {});
}

json::Expected<TrovaneSession> TrovaneSession::deserialize_text(std::string_view text,
                                                                const std::function<void(std::size_t)>& progress) {
  json::Reader reader(text);
  ReadingSession read;
  read.messages.progress = &progress;
  if (auto e = model::read_text_into<ReadingSessionSchema>(reader, read); !e)
    return model::failed(std::move(e.error()));
  // A fault in what follows the session discards all that was read, although progress has by then
  // been called for its messages.
  if (auto rest = reader.finish(); !rest) return model::failed(std::move(rest.error()));
  return TrovaneSession{std::move(read.meta), std::move(read.session), std::move(read.messages.list)};
}

}  // namespace trovane
