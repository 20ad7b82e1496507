// UTC instants with nanoseconds that can also hold a leap second, and their RFC 3339
// text: the relaxed reader of the records, the strict reader of interchange lines, the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

  // The span a date-time may hold: -262143-01-01T00:00:00Z to +262142-12-31T23:59:59Z
  // (plus the sub-second part); readers fail with "input is out of range" beyond it.
  static constexpr std::int64_t kMinSeconds = -8'334'601'228'800;
  static constexpr std::int64_t kMaxSeconds = 8'210'266'876'799;

  // Whole seconds rounded down, the remaining 0..999 milliseconds as the sub-second part.
  static DateTime from_unix_millis(std::int64_t millis);
  // The same, or nullopt when the instant lies outside [kMinSeconds, kMaxSeconds].
  static std::optional<DateTime> from_unix_millis_checked(std::int64_t millis);
  // Milliseconds since the epoch, rounded down: seconds * 1000 + nanos / 1'000'000, so
  // the milliseconds of a leap second run on into the following second.
  std::int64_t unix_millis() const;
};

// Days from 1970-01-01 to a proleptic Gregorian date, for any year.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

static_assert(DateTime::kMinSeconds == days_from_civil(-262143, 1, 1) * 86400);
static_assert(DateTime::kMaxSeconds == days_from_civil(262142, 12, 31) * 86400 + 86399);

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
