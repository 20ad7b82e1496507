// Reading "timestamp" values of Claude Code records and turning them into date-times.
#include "providers/claude/record_time.hpp"

#include <cmath>
#include <limits>

#include "platform/system.hpp"

namespace trovane::claude {

namespace {

constexpr std::int64_t kMillisThreshold = 1'000'000'000'000;

std::int64_t saturate(double d) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace

std::optional<std::int64_t> text_time_millis(std::string_view text) {
  const auto parsed = parse_datetime(text);
  if (!parsed) return std::nullopt;
  return parsed->unix_millis();
}

std::optional<std::int64_t> json_time_millis(const json::Value& value) {
  if (value.is_string()) return text_time_millis(value.get_ref<const std::string&>());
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
  // Outside the span a date-time can be written and read back in, the time is unknown.
  if (auto t = DateTime::from_unix_millis_checked(millis)) return *t;
  return platform::now_utc();
}

}  // namespace trovane::claude
