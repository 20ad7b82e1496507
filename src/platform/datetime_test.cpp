// Tests of the date-time text: both readers' accepted forms and error texts, the writer's
// fraction, year and zone rules, leap seconds, and the millisecond conversions.
#include "platform/datetime.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trovane {
namespace {

// Runs tables of texts and instants through the public readers, the writer and the millisecond
// conversions. Expected instants are built here from calendar fields, so no reader is needed to
// say what a reader should give. A row that reads well is compared as an instant and then as
// written text, while a failing row is compared by its exact error text. The fields are added up
// unchecked, so hour 24 would roll into the next day; a leap second must be given as second 59
// with the extra second in nanos.
DateTime utc(std::int64_t y, unsigned mo, unsigned d, int h, int mi, int s, std::uint32_t nanos = 0) {
  return DateTime{days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s, nanos};
}

// The readers' error texts are part of their contract, so the tests compare the whole text and not
// merely the fact of failure.
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

// Used for both readers. The written form is in UTC with "Z" whatever offset the text had, because
// an instant does not keep its offset.
struct ReadRow {
  std::string text;
  DateTime held;
  std::string written;
};

// The offset is taken off the local time: 07:08:09.5 at +08:00 is 23:08:09.5 on the day before,
// held with 500'000'000 nanoseconds and written with three fraction digits. At -00:30 the clock
// moves forward instead, from 07:08 to 07:38.
TEST(DateTimeRead, RelaxedFormsConvertToUtcAndWriteBack) {
  const ReadRow rows[] = {
      {"2024-03-05 07:08:09.5+08:00", utc(2024, 3, 4, 23, 8, 9, 500'000'000), "2024-03-04T23:08:09.500Z"},
      {"2024-03-05T07:08:09Z", utc(2024, 3, 5, 7, 8, 9), "2024-03-05T07:08:09Z"},
      {"2024-03-05t07:08:09.123456789utc", utc(2024, 3, 5, 7, 8, 9, 123'456'789),
       "2024-03-05T07:08:09.123456789Z"},
      {"2024-03-05T07:08:09.12-00:30", utc(2024, 3, 5, 7, 38, 9, 120'000'000), "2024-03-05T07:38:09.120Z"},
      // White space before numbers and separators, one-digit fields, lower-case zone.
      {" 2024 - 3 - 5T 7 : 8 : 9 z ", utc(2024, 3, 5, 7, 8, 9), "2024-03-05T07:08:09Z"},
      {"2024-03-05T07:08:09+0800", utc(2024, 3, 4, 23, 8, 9), "2024-03-04T23:08:09Z"},
      {"2024-03-05T07:08:09+08 :: 30", utc(2024, 3, 4, 22, 38, 9), "2024-03-04T22:38:09Z"},
      {"2024-03-05T07:08:09\u221205:00", utc(2024, 3, 5, 12, 8, 9), "2024-03-05T12:08:09Z"},
      {"2024-03-05T07:08:09UtC\u3000\u00a0", utc(2024, 3, 5, 7, 8, 9), "2024-03-05T07:08:09Z"},
      // Digits past the ninth are skipped, not rounded.
      {"2024-03-05T07:08:09.1234567899999Z", utc(2024, 3, 5, 7, 8, 9, 123'456'789),
       "2024-03-05T07:08:09.123456789Z"},
      {"2024-03-05T07:08:09.000001Z", utc(2024, 3, 5, 7, 8, 9, 1'000), "2024-03-05T07:08:09.000001Z"},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0), "2024-02-29T00:00:00Z"},
      {"1-1-1T0:0:0Z", utc(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z"},
      {"-1-01-01T00:00:00Z", utc(-1, 1, 1, 0, 0, 0), "-0001-01-01T00:00:00Z"},
      {"+10000-01-01T00:00:00Z", utc(10000, 1, 1, 0, 0, 0), "+10000-01-01T00:00:00Z"},
      {"0000-03-01T00:00:00+01:00", utc(0, 2, 29, 23, 0, 0), "0000-02-29T23:00:00Z"},
      {"-262143-01-01T00:00:00Z", DateTime{DateTime::kMinSeconds, 0}, "-262143-01-01T00:00:00Z"},
      {"+262142-12-31T23:59:59.999999999Z", DateTime{DateTime::kMaxSeconds, 999'999'999},
       "+262142-12-31T23:59:59.999999999Z"},
  };
  for (const auto& row : rows) {
    // The rows share the assertion lines below, so a failure needs the row's text to show which
    // one it was.
    SCOPED_TRACE(row.text);
    const auto parsed = parse_datetime(row.text);
    // Must stay ahead of the dereferences below, which are undefined when no value is held. A
    // failure here leaves the whole test, so later rows do not run. The streamed error is
    // evaluated only on failure, when there is one to read.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, row.held);
    EXPECT_EQ(format_datetime(*parsed), row.written);
  }
}

struct FailRow {
  std::string text;
  const char* error;
};

// Which text is given depends on where reading stops: "+08" lacks its minutes and is too short,
// while "+08:60" is complete but out of range. The span is checked again in UTC: the last second
// held, at -00:01, lands 60 seconds past kMaxSeconds.
TEST(DateTimeRead, RelaxedFailuresGiveTheirTexts) {
  const FailRow rows[] = {
      {"2024-02-30T00:00:00Z", kRange},
      {"2023-02-29T00:00:00Z", kRange},
      {"2024-03-05T07:08:09", kTooShort},
      {"2024-03-05T07:08:09Z x", kTrailing},
      {"2024-03-05T07:08:09+24:00", kRange},
      {"2024-03-05T07:08:09-99:00", kRange},
      {"", kTooShort},
      {"   ", kTooShort},
      {"2024", kTooShort},
      {"2024-03-05", kTooShort},
      {"2024-03-05X07:08:09Z", kInvalid},
      {"2024/03/05T07:08:09Z", kInvalid},
      {"2024-a3-05T07:08:09Z", kInvalid},
      {"2024-0a-05T07:08:09Z", kRange},  // month "0", then a stray letter
      {"20245-03-05T07:08:09Z", kInvalid},
      {"2024-13-05T07:08:09Z", kRange},
      {"2024-00-05T07:08:09Z", kRange},
      {"2024-03-32T07:08:09Z", kRange},
      {"2024-03-05T24:08:09Z", kRange},
      {"2024-03-05T07:60:09Z", kRange},
      {"2024-03-05T07:08:61Z", kRange},
      {"2024-03-05T07:08:09.Z", kInvalid},
      {"2024-03-05T07:08:09.", kTooShort},
      {"2024-03-05T07:08:09 GMT", kInvalid},
      {"2024-03-05T07:08:09+08:60", kRange},
      {"2024-03-05T07:08:09+08", kTooShort},
      {"2024-03-05T07:08:09+0", kTooShort},
      {"2024-03-05T07:08:09+a8:00", kInvalid},
      {"2024-03-05T07:08:09+08:x0", kInvalid},
      {"2024-03-05T07:08:09Z08", kTrailing},
      {"2024-03-05T07:08:09\xff", kInvalid},
      // Years beyond the span a date-time holds, beyond 32 bits, beyond 64 bits.
      {"+262143-01-01T00:00:00Z", kRange},
      {"-262144-12-31T23:59:59Z", kRange},
      {"+99999999999-01-01T00:00:00Z", kRange},
      {"-99999999999999999999-01-01T00:00:00Z", kRange},
      // In range locally but not once the offset is taken off.
      {"+262142-12-31T23:59:59-00:01", kRange},
      {"-262143-01-01T00:00:00+00:01", kRange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_datetime(row.text);
    // Guards the error() call below, which is undefined on a result that holds a value. On failure
    // the message shows the instant that was wrongly accepted.
    ASSERT_FALSE(parsed.has_value()) << format_datetime(*parsed);
    EXPECT_EQ(parsed.error(), row.error);
  }
}

// A single space between date and time is accepted here too, and fraction digits past the ninth
// are dropped as in the relaxed reader. The +23:59 row tries the largest offset: 07:08:09 less
// 23:59 is 07:09:09 on the day before.
TEST(DateTimeRead, StrictAcceptsOnlyTheFixedForm) {
  const ReadRow rows[] = {
      {"2024-03-05T07:08:09Z", utc(2024, 3, 5, 7, 8, 9), "2024-03-05T07:08:09Z"},
      {"2024-03-05t07:08:09.5z", utc(2024, 3, 5, 7, 8, 9, 500'000'000), "2024-03-05T07:08:09.500Z"},
      {"2024-03-05 07:08:09+08:00", utc(2024, 3, 4, 23, 8, 9), "2024-03-04T23:08:09Z"},
      {"2024-03-05T07:08:09.123456789123-00:30", utc(2024, 3, 5, 7, 38, 9, 123'456'789),
       "2024-03-05T07:38:09.123456789Z"},
      {"2024-03-05T07:08:09+23:59", utc(2024, 3, 4, 7, 9, 9), "2024-03-04T07:09:09Z"},
      {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_datetime_strict(row.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, row.held);
    EXPECT_EQ(format_datetime(*parsed), row.written);
  }
}

// Not every row is good in the relaxed form: a missing zone, "+08", "+24:00" and 30 February fail
// in both readers with the same text. "+0800" and the "UTC" zone are where they part.
TEST(DateTimeRead, StrictRejectsWhatTheRelaxedFormAllows) {
  const FailRow rows[] = {
      {"2024-03-05T07:08:09", kTooShort},    // no zone
      {"2024-03-05T07:08:09UTC", kInvalid},  // "UTC" zone
      {"2024-03-05T07:08:09utc", kInvalid},
      {"2024-03-05T07:08:09+0800", kInvalid},  // offset without colon
      {"2024-03-05T07:08:09+08", kTooShort},
      {"2024-03-05T07:08:09 Z", kInvalid},  // white space
      {" 2024-03-05T07:08:09Z", kInvalid},
      {"2024-03-05T07:08:09Z ", kTrailing},
      {"2024-03-05T07: 08:09Z", kInvalid},
      {"2024-03-05T07:08:09+08: 00", kInvalid},
      {"2024-3-05T07:08:09Z", kInvalid},  // fixed widths
      {"2024-03-05T7:08:09Z", kInvalid},
      {"+2024-03-05T07:08:09Z", kInvalid},
      {"202", kTooShort},
      {"2024-03-05T07:08:09+24:00", kRange},
      {"2024-03-05T07:08:09+23:60", kRange},
      {"2024-02-30T07:08:09Z", kRange},
      {"2024-13-05T07:08:09Z", kRange},
      {"2024-03-05T07:08:09.Z", kInvalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_datetime_strict(row.text);
    ASSERT_FALSE(parsed.has_value()) << format_datetime(*parsed);
    EXPECT_EQ(parsed.error(), row.error);
  }
}

// For 23:59:60.5 the value held is second 59 with 1'500'000'000 nanoseconds, and the writer turns
// that back into second 60 with ".500". The +09:00 rows show that second 60 is also kept when the
// offset moves the time to another day.
TEST(DateTimeLeapSecond, SecondSixtyIsKeptAndWrittenBack) {
  struct Row {
    std::string text;
    bool strict;
    std::string written;
  };
  const Row rows[] = {
      {"2016-12-31T23:59:60Z", false, "2016-12-31T23:59:60Z"},
      {"2016-12-31T23:59:60.5Z", true, "2016-12-31T23:59:60.500Z"},
      {"2017-01-01T08:59:60.123456+09:00", true, "2016-12-31T23:59:60.123456Z"},
      {"2017-01-01 8:59:60.999999999 +09:00", false, "2016-12-31T23:59:60.999999999Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The flag picks the reader for the first pass only; the written text then goes through both
    // readers below.
    const auto parsed = row.strict ? parse_datetime_strict(row.text) : parse_datetime(row.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Held as second 59 with a second's worth of extra nanoseconds.
    EXPECT_EQ(parsed->seconds, utc(2016, 12, 31, 23, 59, 59).seconds);
    EXPECT_GE(parsed->nanos, 1'000'000'000u);
    const std::string written = format_datetime(*parsed);
    EXPECT_EQ(written, row.written);
    // Compares two expected objects, so a failed second read counts as unequal and nothing has to
    // be dereferenced.
    EXPECT_EQ(parse_datetime(written), parsed);
    EXPECT_EQ(parse_datetime_strict(format_datetime(*parsed, Zone::PlusZero)), parsed);
  }
  // The defaulted comparison goes by seconds, then nanos, so the order of those members matters.
  // With S for second 59, the three instants are (S, 900'000'000), (S, 1'500'000'000) and (S + 1,
  // 0), which puts the leap second between its neighbours.
  const DateTime leap = *parse_datetime("2016-12-31T23:59:60.5Z");
  EXPECT_LT(*parse_datetime("2016-12-31T23:59:59.9Z"), leap);
  EXPECT_LT(leap, *parse_datetime("2017-01-01T00:00:00Z"));
}

// The fraction takes the fewest of 0, 3, 6 or 9 digits that lose nothing: 123'400'000 does not fit
// in three, so it is written ".123400". Years 0 to 9999 have four digits and no sign; later ones
// get "+", and negative ones "-" with at least four digits. Second -1 must fall on the last second
// of 1969, so days are rounded down, not towards zero.
TEST(DateTimeWrite, FractionYearsAndZones) {
  struct Row {
    DateTime t;
    Zone zone;
    std::string written;
  };
  const Row rows[] = {
      {utc(2024, 3, 5, 7, 8, 9), Zone::Z, "2024-03-05T07:08:09Z"},
      {utc(2024, 3, 5, 7, 8, 9), Zone::PlusZero, "2024-03-05T07:08:09+00:00"},
      {utc(2024, 3, 5, 7, 8, 9, 10'000'000), Zone::Z, "2024-03-05T07:08:09.010Z"},
      {utc(2024, 3, 5, 7, 8, 9, 123'400'000), Zone::PlusZero, "2024-03-05T07:08:09.123400+00:00"},
      {utc(2024, 3, 5, 7, 8, 9, 1), Zone::Z, "2024-03-05T07:08:09.000000001Z"},
      {DateTime{0, 0}, Zone::Z, "1970-01-01T00:00:00Z"},
      {DateTime{-1, 0}, Zone::Z, "1969-12-31T23:59:59Z"},
      {utc(0, 1, 1, 0, 0, 0), Zone::Z, "0000-01-01T00:00:00Z"},
      {utc(9999, 12, 31, 23, 59, 59), Zone::Z, "9999-12-31T23:59:59Z"},
      {utc(10000, 1, 1, 0, 0, 0), Zone::Z, "+10000-01-01T00:00:00Z"},
      {utc(-1, 12, 31, 0, 0, 0), Zone::Z, "-0001-12-31T00:00:00Z"},
      {utc(-12345, 6, 7, 8, 9, 10), Zone::Z, "-12345-06-07T08:09:10Z"},
      {utc(1600, 2, 29, 12, 0, 0), Zone::Z, "1600-02-29T12:00:00Z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(format_datetime(row.t, row.zone), row.written);
    // Every written form reads back as the same instant.
    EXPECT_EQ(parse_datetime(row.written), row.t) << row.written;
  }
  // Text already in the string must stay in front of what is appended.
  std::string out = "at ";
  append_datetime(out, utc(2024, 3, 5, 7, 8, 9), Zone::PlusZero);
  EXPECT_EQ(out, "at 2024-03-05T07:08:09+00:00");
}

TEST(DateTimeMillis, ConvertsBothWaysRoundingDown) {
  EXPECT_EQ(DateTime::from_unix_millis(1'709'622'489'123), utc(2024, 3, 5, 7, 8, 9, 123'000'000));
  // Rounding towards zero would leave -1 millisecond, which the unsigned nanos cannot hold;
  // rounding down gives second -1 plus 999 milliseconds. The outer parentheses keep the macro from
  // splitting its arguments at the comma inside the braces.
  EXPECT_EQ(DateTime::from_unix_millis(-1), (DateTime{-1, 999'000'000}));
  EXPECT_EQ(format_datetime(DateTime::from_unix_millis(-1)), "1969-12-31T23:59:59.999Z");
  // The negative values lie on and beside a whole second: -1000 is exactly second -1, while -1001
  // is second -2 plus 999 milliseconds, and -2 * 1000 + 999 gives -1001 again.
  for (const std::int64_t ms : {0LL, 1LL, -1LL, -1000LL, -1001LL, 1'709'622'489'123LL}) {
    EXPECT_EQ(DateTime::from_unix_millis(ms).unix_millis(), ms) << ms;
  }
  // Nanoseconds below a millisecond are cut off, so 123'999'999 gives 123 and not 124. Only
  // instants on a whole millisecond survive the trip through unix_millis.
  EXPECT_EQ(utc(2024, 3, 5, 7, 8, 9, 123'999'999).unix_millis(), 1'709'622'489'123);

  // The limits are tried to the millisecond: the last second counts with all its 999 milliseconds,
  // and the next millisecond is refused. At the lower end, one millisecond less rounds down to
  // kMinSeconds - 1 and is refused as well.
  EXPECT_TRUE(DateTime::from_unix_millis_checked(DateTime::kMaxSeconds * 1000 + 999));
  EXPECT_FALSE(DateTime::from_unix_millis_checked((DateTime::kMaxSeconds + 1) * 1000));
  EXPECT_TRUE(DateTime::from_unix_millis_checked(DateTime::kMinSeconds * 1000));
  EXPECT_FALSE(DateTime::from_unix_millis_checked(DateTime::kMinSeconds * 1000 - 1));
  // The extremes of the argument type must give nullopt too, so the range check has to work
  // without overflowing on them.
  EXPECT_FALSE(DateTime::from_unix_millis_checked(INT64_MIN));
  EXPECT_FALSE(DateTime::from_unix_millis_checked(INT64_MAX));
}

}  // namespace
}  // namespace trovane
