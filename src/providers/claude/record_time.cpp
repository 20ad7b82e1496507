// Reading "timestamp" values of Claude Code records and turning them into date-times.
#include "providers/claude/record_time.hpp"

#include <cmath>
#include <limits>

#include "platform/system.hpp"

namespace trovane::claude {

namespace {

constexpr std::int64_t kMillisThreshold = 1'000'000'000'000;

// Days from 1970-01-01 to the given proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The span of years a date-time is kept in: -262144-01-01 to +262143-12-31.
constexpr std::int64_t kMinMillis = days_from_civil(-262144, 1, 1) * 86'400'000;
constexpr std::int64_t kMaxMillis = (days_from_civil(262144, 1, 1) * 86'400'000) - 1;

std::int64_t saturate(double d) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace

std::optional<std::int64_t> json_time_millis(const json::Value& value) {
  if (value.is_string()) {
    const auto parsed = parse_datetime(value.get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    return parsed->unix_millis();
  }
  if (!value.is_number()) return std::nullopt;
  std::int64_t n = 0;
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    n = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    n = value.get<std::int64_t>();
  } else {
    n = saturate(value.get<double>());
  }
  if (n > kMillisThreshold) return n;
  std::int64_t millis = 0;
  if (__builtin_mul_overflow(n, std::int64_t{1000}, &millis)) return std::nullopt;
  return millis;
}

DateTime millis_to_datetime(std::int64_t millis) {
  if (millis < kMinMillis || millis > kMaxMillis) return platform::now_utc();
  return DateTime::from_unix_millis(millis);
}

}  // namespace trovane::claude
