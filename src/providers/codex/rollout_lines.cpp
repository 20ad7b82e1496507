// Building rollout lines: one envelope for every record type, UTC times throughout.
#include "providers/codex/rollout_lines.hpp"

#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

json::Value rollout_line(std::string_view type, const DateTime& time, json::Value payload) {
  json::Value line = json::Value::object();
  line["payload"] = std::move(payload);
  line["timestamp"] = timestamp_text(time);
  line["type"] = std::string(type);
  return line;
}

std::int64_t unix_seconds(const DateTime& t) { return t.seconds; }

std::string utc_date(const DateTime& t) {
  const std::string text = format_datetime(t, Zone::Z);
  return text.substr(0, text.find('T'));
}

}  // namespace trovane::codex
