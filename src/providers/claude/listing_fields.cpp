// The listing reads some fifty lines of every session file and needs a handful of small
// members from each; building the whole record (an assistant message can be most of a
// megabyte) cost more than everything else in the listing.
#include "providers/claude/listing_fields.hpp"

#include <string>

#include "json/check_value.hpp"
#include "json/reader.hpp"

namespace trovane::claude {

namespace {

bool kept(std::string_view key, bool with_message) {
  if (key == "message") return with_message;
  return key == "type" || key == "sessionId" || key == "cwd" || key == "timestamp" ||
         key == "customTitle" || key == "isMeta";
}

}  // namespace

bool read_listing_fields(std::string_view line, bool with_message, json::Value& out) {
  out = json::Value();
  json::Reader r(line);
  if (r.peek_ws() != '{') return json::check_value(r) && r.finish();
  if (!r.enter()) return false;
  r.eat();
  out = json::Value::object();
  bool first = true;
  std::string key;
  while (true) {
    auto more = r.next_key(first, key);
    if (!more) return false;
    if (!*more) break;
    if (!r.colon()) return false;
    if (kept(key, with_message)) {
      auto value = r.read_value();
      if (!value) return false;
      out[key] = std::move(*value);
    } else if (!json::check_value(r)) {
      return false;
    }
  }
  r.eat();  // the '}' next_key stopped at
  r.leave();
  return r.finish().has_value();
}

}  // namespace trovane::claude
