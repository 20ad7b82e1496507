// The listing reads some fifty lines of every session file and needs a handful of small
// members from each; building the whole record (an assistant message can be most of a
// megabyte) cost more than everything else in the listing.
#include "providers/claude/listing_fields.hpp"

#include <string>

#include "json/check_value.hpp"
#include "json/object_members.hpp"
#include "json/reader.hpp"

namespace trovane::claude {

namespace {

bool kept(std::string_view key, bool with_message) {
  if (key == "message") return with_message;
  return key == "type" || key == "sessionId" || key == "cwd" || key == "timestamp" || key == "customTitle" ||
         key == "isMeta";
}

// Reads a member that only matters when it is a string: its text is decoded into the
// reused buffer, any other value is checked.
bool read_text(json::Reader& r, MemberText& out) {
  out.present = true;
  out.is_string = r.peek_ws() == '"';
  if (out.is_string) return r.read_string_into(out.text).has_value();
  return json::check_value(r).has_value();
}

}  // namespace

bool read_listing_fields(std::string_view line, bool with_message, json::Value& out) {
  out = json::Value();
  json::Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish();
  out = json::Value::object();
  std::string key;
  const bool read = json::read_object(r, key, [&](std::string_view name) {
    if (!kept(name, with_message)) return json::check_value(r).has_value();
    auto value = r.read_value();
    if (!value) return false;
    out[key] = std::move(*value);
    return true;
  });
  return read && r.finish().has_value();
}

bool read_listing_members(std::string_view line, const ListingWants& wants, ListingMembers& out) {
  for (MemberText* text : {&out.type, &out.session_id, &out.cwd, &out.custom_title}) {
    text->present = text->is_string = false;
  }
  out.timestamp.reset();
  out.is_meta = false;
  out.message = MessageText::kAbsent;
  json::Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish();
  std::string& key = out.key;
  const bool read = read_object(r, key, [&](std::string_view name) {  // compared by length first
    bool ok;
    if ((wants.title || wants.text) && name == "type") {
      ok = read_text(r, out.type);
    } else if (wants.title && name == "customTitle") {
      ok = read_text(r, out.custom_title);
    } else if (wants.session_id && name == "sessionId") {
      ok = read_text(r, out.session_id);
    } else if (wants.session_id && name == "cwd") {
      ok = read_text(r, out.cwd);
    } else if (wants.timestamp && name == "timestamp") {
      auto value = r.read_value();
      ok = value.has_value();
      if (ok) out.timestamp = std::move(*value);
    } else if (wants.text && name == "isMeta") {
      out.is_meta = r.peek_ws() == 't';
      ok = out.is_meta ? r.read_ident("true").has_value() : json::check_value(r).has_value();
    } else if (wants.text && name == "message") {
      ok = read_message_text(r, key, out.message);
    } else {
      ok = json::check_value(r).has_value();
    }
    return ok;
  });
  return read && r.finish().has_value();
}

}  // namespace trovane::claude
