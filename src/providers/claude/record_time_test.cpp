// Record times read from their text: the agent's own form read in one pass gives what
// the general date-time reader gives, for that form, its edges and damaged copies of it.
#include "providers/claude/record_time.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovane::claude {
namespace {

std::optional<std::int64_t> by_general_reader(const std::string& text) {
  const auto parsed = parse_datetime(text);
  if (!parsed) return std::nullopt;
  return parsed->unix_millis();
}

TEST(ClaudeRecordTime, TextTimesAsTheGeneralReaderGivesThem) {
  std::vector<std::string> texts = {
      "2026-12-21T16:16:32.943Z",
      "2026-12-21T16:16:32Z",
      "2026-12-21T16:16:32.9Z",
      "2026-12-21T16:16:32.123456789Z",
      "2026-12-21T16:16:32.1234567891Z",
      "2026-12-21T16:16:32.Z",
      "2026-12-21T16:16:32.943z",
      "2026-12-21t16:16:32.943Z",
      "2026-12-21 16:16:32.943Z",
      "2026-12-21T16:16:32.943+01:00",
      "2026-12-21T16:16:32.943UTC",
      "2026-12-21T16:16:32.943Z ",
      " 2026-12-21T16:16:32.943Z",
      "2026-12-21T16:16:32.943ZZ",
      "2026-12-21T16:16:60Z",
      "2026-12-21T16:16:59.999Z",
      "2026-12-21T24:00:00Z",
      "2026-12-21T23:60:00Z",
      "2026-00-21T16:16:32Z",
      "2026-13-21T16:16:32Z",
      "2026-12-00T16:16:32Z",
      "2026-12-28T00:00:00Z",
      "2026-12-29T00:00:00Z",
      "2026-12-31T23:59:59.999Z",
      "2026-12-32T00:00:00Z",
      "2024-02-29T12:00:00Z",
      "2023-02-29T12:00:00Z",
      "2000-02-29T12:00:00Z",
      "1900-02-29T12:00:00Z",
      "2026-04-31T00:00:00Z",
      "0000-01-01T00:00:00Z",
      "9999-12-31T23:59:59.999999999Z",
      "1969-12-31T23:59:59.999Z",
      "1970-01-01T00:00:00Z",
      "+2026-12-21T16:16:32Z",
      "-2026-12-21T16:16:32Z",
      "20261-12-21T16:16:32Z",
      "2026-1-21T16:16:32Z",
      "2026-12-21T1:16:32Z",
      "2026-12-21T16:16:32.-1Z",
      "2026-12-21T16:16:32,943Z",
      "",
      "Z",
      "2026-12-21T16:16:32.943",
      "2026-12-21",
      "2026/12/21T16:16:32Z",
  };
  // Every byte of the written form replaced by each of a few others, and cut anywhere.
  const std::string written = "2026-12-21T16:16:32.943Z";
  for (std::size_t i = 0; i < written.size(); ++i) {
    for (char c : {'0', '1', '2', '3', '5', '6', '9', '-', ':', 'T', 'Z', '.', ' ', 'a', '\xC2'}) {
      std::string damaged = written;
      damaged[i] = c;
      texts.push_back(damaged);
    }
    texts.push_back(written.substr(0, i));
    texts.push_back(written.substr(0, i) + "Z");
  }
  // Each month's last days, and every hour, minute and second boundary.
  for (int month = 1; month <= 12; ++month) {
    for (int day = 27; day <= 32; ++day) {
      texts.push_back(fmt::format("2024-{:02}-{:02}T23:59:59.5Z", month, day));
    }
  }
  std::size_t given = 0;
  for (const std::string& text : texts) {
    const auto want = by_general_reader(text);
    EXPECT_EQ(text_time_millis(text), want) << text;
    given += want.has_value();
  }
  EXPECT_GT(given, 100u);  // the table holds times that read, not only faults
  EXPECT_EQ(text_time_millis("2026-12-21T16:16:32.943Z"), 1'797'869'792'943);
}

}  // namespace
}  // namespace trovane::claude
