// Codex's time texts: written with "+00:00" (never "Z"), read with any offset.
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

std::string timestamp_text(const DateTime& t) {
  return format_datetime(t, Zone::PlusZero);
}

void append_timestamp_text(std::string& out, const DateTime& t) {
  append_datetime(out, t, Zone::PlusZero);
}

// The parser's error is dropped here, so a caller learns only that the text holds no time, not
// why.
std::optional<DateTime> parse_timestamp(std::string_view text) {
  auto parsed = parse_datetime_strict(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A null pointer gives nothing, as a value of another type does; a number is refused even when it
// already counts milliseconds.
std::optional<std::int64_t> timestamp_millis(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return timestamp_millis(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> timestamp_millis(std::string_view text) {
  const auto t = parse_timestamp(text);
  if (!t) return std::nullopt;
  return t->unix_millis();
}

}  // namespace trovane::codex
