// Reading "timestamp" values of Claude Code records and turning them into date-times.
#include "providers/claude/record_time.hpp"

#include <cmath>
#include <limits>

#include "platform/system.hpp"

namespace trovane::claude {

namespace {

// As milliseconds this is a day in 2001, as seconds a time over 30,000 years ahead, so present-day
// times in either unit fall on the right side.
constexpr std::int64_t kMillisThreshold = 1'000'000'000'000;

// Converting a double outside the 64-bit range is undefined, so the ends are tested first. `hi`
// rounds up to 2^63, which no longer fits, hence >=.
std::int64_t saturate(double d) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (d <= lo) return std::numeric_limits<std::int64_t>::min();
  if (d >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::trunc(d));
}

// The one form the agent writes its record times in, "2026-12-21T16:16:32.943Z", read
// in one pass: the general reader's passes took a twentieth of an export. It takes only
// days that every month has and seconds below 60, where it gives what parse_datetime
// gives; everything else is left to parse_datetime.
std::optional<std::int64_t> written_form_millis(std::string_view t) {
  // Nine digits of fraction at most, as parse_datetime keeps.
  if (t.size() < 20 || t.size() > 30 || t.back() != 'Z') return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  const auto digit = [&](std::size_t i) {
    const unsigned d = static_cast<unsigned char>(t[i]) - unsigned{'0'};
    return d <= 9 ? static_cast<int>(d) : -1;
  };
  const auto two = [&](std::size_t i) {
    const int high = digit(i), low = digit(i + 1);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
  };
  const int century = two(0), year = two(2), month = two(5), day = two(8);
  const int hour = two(11), minute = two(14), second = two(17);
  if (century < 0 || year < 0 || month < 1 || month > 12 || day < 1 || day > 28 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  const std::size_t end = t.size() - 1;
  if (end > 19) {
    if (t[19] != '.' || end == 20) return std::nullopt;
    std::int64_t scale = 100'000'000;
    for (std::size_t i = 20; i < end; ++i, scale /= 10) {
      const int d = digit(i);
      if (d < 0) return std::nullopt;
      nanos += d * scale;
    }
  }
  const std::int64_t days =
      days_from_civil(century * 100 + year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return (days * 86'400 + hour * 3'600 + minute * 60 + second) * 1'000 + nanos / 1'000'000;
}

}  // namespace

std::optional<std::int64_t> text_time_millis(std::string_view text) {
  if (const auto millis = written_form_millis(text)) return millis;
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
