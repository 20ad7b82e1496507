// The preview rules of record_text.cpp (content_text, block_preview_text) asked only
// whether they give anything but white space, so that no text is gathered and no
// value built: a message is often most of a line.
#include "providers/claude/listing_message.hpp"

#include "json/check_value.hpp"
#include "json/object_members.hpp"
#include "platform/text.hpp"

namespace trovane::claude {

namespace {

// A member that counts only as a string; `text` tells whether it holds more than white
// space, `is_string` whether it is a string at all (the last of repeated keys decides).
bool read_text_member(json::Reader& r, std::string& scratch, bool& is_string, bool& text) {
  is_string = r.peek_ws() == '"';
  text = false;
  if (!is_string) return json::check_value(r).has_value();
  if (!r.read_string_into(scratch)) return false;
  text = !text::trim(scratch).empty();
  return true;
}

// A content block: its "text" when a string (none when blank), else a thinking or a
// tool preview, which always shows.
bool read_block(json::Reader& r, std::string& scratch, bool& text) {
  text = false;
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  bool text_string = false, text_shown = false, thinking = false, name = false;
  bool unused = false;
  const bool ok = read_object(r, scratch, [&](std::string_view key) {
    if (key == "text") return read_text_member(r, scratch, text_string, text_shown);
    if (key == "thinking") return read_text_member(r, scratch, thinking, unused);
    if (key == "name") return read_text_member(r, scratch, name, unused);
    return json::check_value(r).has_value();
  });
  text = text_string ? text_shown : thinking || name;
  return ok;
}

// The message's content: a string, blocks whose previews are joined, or an object's
// "text"; anything else gives nothing.
bool read_content(json::Reader& r, std::string& scratch, bool& text) {
  text = false;
  const int c = r.peek_ws();
  if (c == '"') {
    if (!r.read_string_into(scratch)) return false;
    text = !text::trim(scratch).empty();
    return true;
  }
  if (c == '[') {
    return read_array(r, [&] {
      bool block = false;
      if (!read_block(r, scratch, block)) return false;
      text = text || block;
      return true;
    });
  }
  if (c == '{') {
    bool text_string = false, text_shown = false;
    const bool ok = read_object(r, scratch, [&](std::string_view key) {
      if (key == "text") return read_text_member(r, scratch, text_string, text_shown);
      return json::check_value(r).has_value();
    });
    text = text_string && text_shown;
    return ok;
  }
  return json::check_value(r).has_value();
}

}  // namespace

bool read_message_text(json::Reader& r, std::string& scratch, MessageText& out) {
  out = MessageText::kNoContent;
  if (r.peek_ws() != '{') return json::check_value(r).has_value();
  bool has_content = false, text = false;
  const bool ok = read_object(r, scratch, [&](std::string_view key) {
    if (key != "content") return json::check_value(r).has_value();
    has_content = true;
    return read_content(r, scratch, text);
  });
  if (has_content) out = text ? MessageText::kText : MessageText::kBlank;
  return ok;
}

}  // namespace trovane::claude
