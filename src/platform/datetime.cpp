// Date-time text: the relaxed reader of the records, the strict RFC 3339 reader of
// interchange message lines, and the writer, all on the proleptic Gregorian calendar.
#include "platform/datetime.hpp"

#include <limits>

#include "platform/text.hpp"

namespace trovane {

namespace {

// Turns date-time text into a UTC instant and back. A reader runs one scanner, which eats its
// string view from the front through small steps that return either a value or a Fault; the first
// Fault ends the scan and becomes the caller's message. The scan checks each field on its own,
// then resolve checks them together (day against month, offset, total span) and subtracts the
// offset. The writer goes the other way, from seconds to days to a civil date. Both directions
// keep a leap second as second 59 with a billion or more nanoseconds.
enum class Fault { TooShort, Invalid, OutOfRange, TooLong };

std::string fault_text(Fault fault) {
  switch (fault) {
    case Fault::TooShort:
      return "premature end of input";
    case Fault::Invalid:
      return "input contains invalid characters";
    case Fault::OutOfRange:
      return "input is out of range";
    case Fault::TooLong:
      return "trailing input";
  }
  return {};
}

// The result of one scanning step. A failed step may already have consumed part of its input, so
// the callers give up at the first error and never retry from the same view.
template <class T>
using Scan = std::expected<T, Fault>;

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();

// Compares against ASCII directly, so the answer depends on no locale and a negative char is
// simply not a digit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void skip_space(std::string_view& s) {
  s = text::trim_start(s);
}

// A decimal number of `min` to `max` digits at the front of `s`, consumed.
Scan<std::int64_t> number(std::string_view& s, std::size_t min, std::int64_t max) {
  if (s.size() < min) return std::unexpected(Fault::TooShort);
  // Digits past `max` stay in `s` for the next step to judge: a relaxed "20245-01-01" reads the
  // year 2024 and then fails on "5", where "-" is due.
  const std::size_t limit = static_cast<std::uint64_t>(max) < s.size() ? static_cast<std::size_t>(max) : s.size();
  std::int64_t n = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    if (!is_digit(s[i])) {
      if (i < min) return std::unexpected(Fault::Invalid);
      s.remove_prefix(i);
      return n;
    }
    // Only a long signed year can get here, as the other callers allow at most nine digits.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, s[i] - '0', &n)) {
      return std::unexpected(Fault::OutOfRange);
    }
  }
  s.remove_prefix(limit);
  return n;
}

// The digits after ".": the first nine give nanoseconds, any further ones are skipped.
Scan<std::int64_t> fraction(std::string_view& s) {
  static constexpr std::int64_t kScale[10] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                              10'000, 1'000,       100,        10,        1};
  const std::size_t before = s.size();
  const auto value = number(s, 1, 9);
  if (!value) return value;
  // The number of digits consumed picks the scale: ".25" gives 25 * 10'000'000 = 250'000'000.
  // Entry 0 of the table is never used, because at least one digit is required. Digits after the
  // ninth are dropped without rounding.
  const std::int64_t nanos = *value * kScale[before - s.size()];
  while (!s.empty() && is_digit(s.front())) s.remove_prefix(1);
  return nanos;
}

Scan<void> literal(std::string_view& s, char c) {
  if (s.empty()) return std::unexpected(Fault::TooShort);
  if (s.front() != c) return std::unexpected(Fault::Invalid);
  s.remove_prefix(1);
  return {};
}

// A number that must lie in [lo, hi].
Scan<std::int64_t> ranged(Scan<std::int64_t> value, std::int64_t lo, std::int64_t hi) {
  if (value && (*value < lo || *value > hi)) return std::unexpected(Fault::OutOfRange);
  return value;
}

constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212

// "Z", "z" or a signed hh mm offset, in seconds east of UTC. The relaxed form allows any
// run of ":" and white space between hours and minutes, the strict form exactly one ":".
Scan<std::int64_t> zone_offset(std::string_view& s, bool strict) {
  if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) {
    s.remove_prefix(1);
    return 0;
  }
  bool negative = false;
  if (s.empty()) return std::unexpected(Fault::TooShort);
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  } else if (s.starts_with(kMinusSign)) {
    // The strict form accepts this sign too; it is three bytes in UTF-8, so all three are removed.
    negative = true;
    s.remove_prefix(kMinusSign.size());
  } else {
    return std::unexpected(Fault::Invalid);
  }

  if (s.size() < 2) return std::unexpected(Fault::TooShort);
  if (!is_digit(s[0]) || !is_digit(s[1])) return std::unexpected(Fault::Invalid);
  // Hours may be as high as 99 here; the callers reject an offset of a day or more later.
  const std::int64_t hours = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);

  if (strict) {
    if (auto ok = literal(s, ':'); !ok) return std::unexpected(ok.error());
  } else {
    // Ends once neither a ":" nor white space was removed, so "+0530", "+05:30" and "+05 : 30" all
    // reach the minutes.
    for (;;) {
      if (!s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        continue;
      }
      const std::string_view rest = text::trim_start(s);
      if (rest.size() == s.size()) break;
      s = rest;
    }
  }

  if (s.size() < 2) return std::unexpected(Fault::TooShort);
  if (!is_digit(s[1])) return std::unexpected(Fault::Invalid);
  // Two digits that make no valid minute are out of range ("+05:60"), while a non-digit is
  // invalid. The second character is tested first, so "+05:6x" is invalid.
  if (s[0] >= '6' && s[0] <= '9') return std::unexpected(Fault::OutOfRange);
  if (s[0] < '0' || s[0] > '5') return std::unexpected(Fault::Invalid);
  const std::int64_t minutes = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);

  // "-05:30" gives 5 * 3600 + 30 * 60 = 19'800, returned as -19'800.
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

// The fields as written, in local time, with the offset in seconds east of UTC. Each has passed
// its own range check, but together they may still name no real day, such as February 30. `second`
// may be 60.
struct Fields {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
  std::int64_t offset = 0;
};

bool is_leap_year(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table; both scanners ensure that before resolve
// calls this.
unsigned days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

constexpr std::int64_t kMinYear = -262'143;
constexpr std::int64_t kMaxYear = 262'142;

// The local time given minus its offset, or "out of range" for a date that does not
// exist, an offset of a day or more, or an instant outside the span a DateTime holds.
std::expected<DateTime, std::string> resolve(const Fields& f) {
  const auto out_of_range = std::unexpected(fault_text(Fault::OutOfRange));
  if (f.year < kMinYear || f.year > kMaxYear) return out_of_range;
  if (f.day > days_in_month(f.year, f.month)) return out_of_range;
  if (f.offset <= -kSecondsPerDay || f.offset >= kSecondsPerDay) return out_of_range;
  // Second 60 is accepted in any minute, not only where a leap second really occurred.
  const bool leap = f.second == 60;
  const std::int64_t local =
      days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * kSecondsPerDay +
      f.hour * 3600 + f.minute * 60 + (leap ? 59 : f.second);
  const std::int64_t utc = local - f.offset;
  if (utc < DateTime::kMinSeconds || utc > DateTime::kMaxSeconds) return out_of_range;
  // A leap second stays one: second 59 with a second's worth of extra nanoseconds.
  return DateTime{utc, static_cast<std::uint32_t>(f.nanos + (leap ? 1'000'000'000 : 0))};
}

// Stores the value of a scanning step, or returns its Fault from the enclosing function, which
// must itself return a std::expected with Fault as its error.
#define TRY_SCAN(target, expr)                               \
  do {                                                       \
    auto scanned_ = (expr);                                  \
    if (!scanned_) return std::unexpected(scanned_.error()); \
    target = *scanned_;                                      \
  } while (false)

#define TRY_STEP(expr)                                 \
  do {                                                 \
    auto step_ = (expr);                               \
    if (!step_) return std::unexpected(step_.error()); \
  } while (false)

Scan<void> date_time_separator(std::string_view& s) {
  if (s.empty()) return std::unexpected(Fault::TooShort);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') {
    return std::unexpected(Fault::Invalid);
  }
  s.remove_prefix(1);
  return {};
}

// Relaxed: white space before numbers and separators, 1-2 digit fields, a year of up to
// four digits or signed of any length, a "UTC" zone and a colon-less offset.
Scan<Fields> scan_relaxed(std::string_view s) {
  Fields f;
  // A padded field: white space, then a number of one or two digits in [lo, hi].
  auto field = [&s](std::int64_t lo, std::int64_t hi) {
    skip_space(s);
    return ranged(number(s, 1, 2), lo, hi);
  };

  skip_space(s);
  std::int64_t year = 0;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    TRY_SCAN(year, number(s, 1, kUnbounded));
    if (negative) year = -year;
  } else {
    TRY_SCAN(year, number(s, 1, 4));
  }
  // An unbounded digit run can fill 64 bits, so the year is cut to 32 bits here; resolve applies
  // the narrower calendar limits.
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(Fault::OutOfRange);
  }
  f.year = year;
  skip_space(s);
  TRY_STEP(literal(s, '-'));
  TRY_SCAN(f.month, field(1, 12));
  skip_space(s);
  TRY_STEP(literal(s, '-'));
  TRY_SCAN(f.day, field(1, 31));

  // No white space is skipped first, because a space is itself a separator. Further spaces are
  // skipped by the hour field, so two spaces pass, but " T" fails: the space is taken as the
  // separator and "T" is no digit.
  TRY_STEP(date_time_separator(s));

  TRY_SCAN(f.hour, field(0, 23));
  skip_space(s);
  TRY_STEP(literal(s, ':'));
  TRY_SCAN(f.minute, field(0, 59));
  skip_space(s);
  TRY_STEP(literal(s, ':'));
  TRY_SCAN(f.second, field(0, 60));
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    TRY_SCAN(f.nanos, fraction(s));
  }
  skip_space(s);

  // Setting bit 0x20 lowers ASCII letters, so any case of "UTC" matches. It must be tried before
  // zone_offset, which would reject the "u". A missing zone is an error, not UTC.
  if (s.size() >= 3 && (s[0] | 0x20) == 'u' && (s[1] | 0x20) == 't' && (s[2] | 0x20) == 'c') {
    s.remove_prefix(3);
    f.offset = 0;
  } else {
    TRY_SCAN(f.offset, zone_offset(s, false));
  }
  if (!text::trim_start(s).empty()) return std::unexpected(Fault::TooLong);
  return f;
}

// Strict: fixed widths, no white space, "Z" or a "+hh:mm" offset below 24 hours.
Scan<Fields> scan_strict(std::string_view s) {
  Fields f;
  TRY_SCAN(f.year, number(s, 4, 4));
  TRY_STEP(literal(s, '-'));
  TRY_SCAN(f.month, ranged(number(s, 2, 2), 1, 12));
  TRY_STEP(literal(s, '-'));
  TRY_SCAN(f.day, ranged(number(s, 2, 2), 1, 31));

  TRY_STEP(date_time_separator(s));

  TRY_SCAN(f.hour, ranged(number(s, 2, 2), 0, 23));
  TRY_STEP(literal(s, ':'));
  TRY_SCAN(f.minute, ranged(number(s, 2, 2), 0, 59));
  TRY_STEP(literal(s, ':'));
  TRY_SCAN(f.second, ranged(number(s, 2, 2), 0, 60));
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    TRY_SCAN(f.nanos, fraction(s));
  }
  TRY_SCAN(f.offset, zone_offset(s, true));
  // 86'340 seconds: "+23:59" passes and "+24:00" does not.
  constexpr std::int64_t kMaxOffset = (23 * 60 + 59) * 60;
  if (f.offset < -kMaxOffset || f.offset > kMaxOffset) return std::unexpected(Fault::OutOfRange);
  if (!s.empty()) return std::unexpected(Fault::TooLong);
  return f;
}

#undef TRY_SCAN
#undef TRY_STEP

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil.
Civil civil_from_days(std::int64_t z) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. Years then begin in March, which puts the leap day
  // last, and the calendar repeats every 400 years, or 146'097 days.
  z += 719468;
  // Rounds down for negative days too, so that the day within the era stays in 0 to 146'096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For day 0 of 1970, era is 4, yoe 369 and doy 306, so mp is 10:
  // January 1. January and February belong to the next civil year, hence 369 + 1600 + 1 = 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Plain division rounds toward zero, which would put times before 1970 in the wrong second or day:
// floor_div(-1, 1000) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Decimal digits of `value`, zero-padded to at least `width`.
void append_digits(std::string& out, std::uint64_t value, int width) {
  // Holds the 20 digits of the largest 64-bit value; `width` must not exceed 24. Digits are stored
  // last first and then copied out in reverse.
  char buffer[24];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) buffer[n++] = '0';
  while (n > 0) out += buffer[--n];
}

}  // namespace

DateTime DateTime::from_unix_millis(std::int64_t millis) {
  const std::int64_t seconds = floor_div(millis, 1000);
  // Always 0 to 999, also before 1970: -1 ms becomes second -1 with 999 ms.
  const auto rest = static_cast<std::uint32_t>(millis - seconds * 1000);
  return DateTime{seconds, rest * 1'000'000};
}

std::optional<DateTime> DateTime::from_unix_millis_checked(std::int64_t millis) {
  const DateTime t = from_unix_millis(millis);
  if (t.seconds < kMinSeconds || t.seconds > kMaxSeconds) return std::nullopt;
  return t;
}

std::int64_t DateTime::unix_millis() const {
  // Drops what is below a millisecond. A leap second's extra nanoseconds carry over, so it gives
  // the same count as the second that follows it.
  return seconds * 1000 + static_cast<std::int64_t>(nanos / 1'000'000);
}

// Appends to `out` without clearing it. The time is written in UTC either way; `zone` only picks
// the suffix.
void append_datetime(std::string& out, const DateTime& t, Zone zone) {
  const std::int64_t days = floor_div(t.seconds, kSecondsPerDay);
  const std::int64_t in_day = t.seconds - days * kSecondsPerDay;
  const Civil date = civil_from_days(days);
  std::int64_t second = in_day % 60;
  std::uint32_t nanos = t.nanos;
  if (nanos >= 1'000'000'000) {  // a leap second is written as second 60
    // Offsets are whole minutes, so a parsed leap second is still at second 59 here and becomes
    // 60.
    second += 1;
    nanos -= 1'000'000'000;
  }
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    // Other years carry their sign and at least four digits: +10000, -0001.
    out += date.year < 0 ? '-' : '+';
    // Negating in unsigned arithmetic gives the year's magnitude, as the sign is already written.
    append_digits(
        out, date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : static_cast<std::uint64_t>(date.year), 4);
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, static_cast<std::uint64_t>(in_day / 3600), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(in_day / 60 % 60), 2);
  out += ':';
  append_digits(out, static_cast<std::uint64_t>(second), 2);
  if (nanos != 0) {
    out += '.';
    // Uses the shortest of 3, 6 or 9 digits that loses nothing: 250'000'000 gives ".250" and
    // 120'000 gives ".000120".
    if (nanos % 1'000'000 == 0) {
      append_digits(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_digits(out, nanos / 1'000, 6);
    } else {
      append_digits(out, nanos, 9);
    }
  }
  out += zone == Zone::Z ? "Z" : "+00:00";
}

std::string format_datetime(const DateTime& t, Zone zone) {
  std::string out;
  append_datetime(out, t, zone);
  return out;
}

std::expected<DateTime, std::string> parse_datetime(std::string_view text) {
  const Scan<Fields> fields = scan_relaxed(text);
  if (!fields) return std::unexpected(fault_text(fields.error()));
  return resolve(*fields);
}

std::expected<DateTime, std::string> parse_datetime_strict(std::string_view text) {
  const Scan<Fields> fields = scan_strict(text);
  if (!fields) return std::unexpected(fault_text(fields.error()));
  return resolve(*fields);
}

}  // namespace trovane
