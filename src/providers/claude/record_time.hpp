// Record times of Claude Code files: "timestamp" values as milliseconds since the
// epoch, and those counts back as UTC date-times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "platform/datetime.hpp"

namespace trovane::claude {

// An RFC 3339 text (any offset), or a number: above 1000000000000 milliseconds, else
// seconds. Anything else, text that does not parse and seconds beyond the 64-bit range
// of milliseconds give none.
std::optional<std::int64_t> json_time_millis(const json::Value& value);
// The same for the text of a JSON string, for readers that do not build the value.
std::optional<std::int64_t> text_time_millis(std::string_view text);

// Whole seconds rounded down plus the remaining milliseconds; a count beyond the years
// a date-time can be written in (about 262,000 either side of 1970) gives now.
DateTime millis_to_datetime(std::int64_t millis);

}  // namespace trovane::claude
