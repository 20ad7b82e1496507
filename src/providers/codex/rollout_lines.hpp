// The lines of a rollout file as the import writes them: the envelope shared by every
// line and the session header, each built as a JSON value whose keys come out in byte
// order when written compactly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/datetime.hpp"
#include "json/value.hpp"
#include "platform/error.hpp"

namespace trovane::codex {

// Writes one line: its compact JSON text and a "\n".
using LineWriter = std::function<Result<void>(const json::Value& line)>;

// {"payload":..,"timestamp":..,"type":..} with the time as timestamp text.
json::Value rollout_line(std::string_view type, const DateTime& time, json::Value payload);

// Unix seconds of a time, the sub-second part dropped.
std::int64_t unix_seconds(const DateTime& t);
// "%Y-%m-%d" of the UTC date.
std::string utc_date(const DateTime& t);

}  // namespace trovane::codex
