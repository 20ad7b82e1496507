// UTC instants with nanoseconds that can also hold a leap second, and their RFC 3339
// text: the relaxed reader of the records, the strict reader of interchange lines, the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace trovane {

struct DateTime {
  // Seconds since 1970-01-01T00:00:00Z, leap seconds not counted.
  std::int64_t seconds = 0;
  // 0..999'999'999; a leap second (second 60 in the text) is held as second 59 with
  // 1'000'000'000 or more here, so that it is written back as second 60.
  std::uint32_t nanos = 0;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;

  static DateTime from_unix_millis(std::int64_t millis);
  // Milliseconds since the epoch (a leap second counts as the second before it).
  std::int64_t unix_millis() const;
};

enum class Zone { Z, PlusZero };  // "Z" or "+00:00" at the end of the text

// Year-month-day "T" h:m:s, fraction of 0, 3, 6 or 9 digits, then the zone.
std::string format_datetime(const DateTime& t, Zone zone = Zone::Z);
void append_datetime(std::string& out, const DateTime& t, Zone zone = Zone::Z);

// The relaxed grammar of the records; errors are exactly "premature end of input",
// "input contains invalid characters", "input is out of range", "trailing input".
std::expected<DateTime, std::string> parse_datetime(std::string_view text);
// Strict RFC 3339 (message timestamps of interchange lines): "T"/"t" separator,
// "Z"/"z" or a "+hh:mm"/"-hh:mm" offset, no white space.
std::expected<DateTime, std::string> parse_datetime_strict(std::string_view text);

}  // namespace trovane
