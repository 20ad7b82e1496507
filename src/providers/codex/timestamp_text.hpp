// The time texts of Codex's files: RFC 3339 in UTC with "+00:00" as written, any offset
// as read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/datetime.hpp"

namespace trovane::codex {

// Date "T" time, a fraction of 3, 6 or 9 digits only when not zero, then "+00:00".
std::string timestamp_text(const DateTime& t);
// The same appended to `out` (it never needs escaping inside a JSON string).
void append_timestamp_text(std::string& out, const DateTime& t);
// An RFC 3339 text, any offset converted to UTC; nothing for any other text.
std::optional<DateTime> parse_timestamp(std::string_view text);
// The value as an RFC 3339 string in whole milliseconds since the epoch (rounded down);
// nothing when it is not such a string.
std::optional<std::int64_t> timestamp_millis(const json::Value* value);
std::optional<std::int64_t> timestamp_millis(std::string_view text);

}  // namespace trovane::codex
