// The listing's member reader against a full parse: over generated records and tricky
// lines it refuses exactly what parse refuses and keeps exactly the members parse gives.
#include "providers/claude/listing_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/testing/generated_lines.hpp"

namespace trovane::claude {
namespace {

// The reference: the whole parsed record, cut down to the kept members.
std::optional<json::Value> full_parse_fields(std::string_view line, bool with_message) {
  auto parsed = json::parse(line);
  if (!parsed) return std::nullopt;
  if (!parsed->is_object()) return json::Value();
  json::Value out = json::Value::object();
  for (const char* key : {"type", "sessionId", "cwd", "timestamp", "customTitle", "isMeta", "message"}) {
    if (std::string_view(key) == "message" && !with_message) continue;
    if (auto it = parsed->find(key); it != parsed->end()) out[key] = *it;
  }
  return out;
}

void expect_same(const std::string& line) {
  for (const bool with_message : {true, false}) {
    const auto expected = full_parse_fields(line, with_message);
    json::Value got = "left over";
    const bool ok = read_listing_fields(line, with_message, got);
    ASSERT_EQ(ok, expected.has_value()) << line.substr(0, 300);
    if (ok) {
      EXPECT_EQ(got, *expected) << line.substr(0, 300);
    }
  }
}

TEST(ClaudeListingFields, AgreeWithAFullParseOnTrickyLines) {
  const std::vector<std::string> lines = {
      // Escaped keys name the same members as plain ones.
      R"({"\u0074ype":"user","session\u0049d":"s1","c\u0077d":"/w","message":{"content":"hi"}})",
      // Repeated keys: the last one counts, also when it is of another kind.
      R"({"type":"user","type":"custom-title","customTitle":"a","customTitle":"b","cwd":1,"cwd":"/x"})",
      R"({"message":{"content":"first"},"message":{"role":"user"},"isMeta":true,"isMeta":false})",
      // The same names inside nested values are not the record's own.
      R"({"data":{"type":"user","sessionId":"inner","cwd":"/in"},"list":[{"timestamp":"2026-01-01T00:00:00Z"}],"type":"assistant"})",
      R"({"message":{"message":{"content":"deep"},"type":"x"},"timestamp":1700000000000})",
      // Not objects.
      R"([{"type":"user","sessionId":"s"}])",
      R"("text")",
      "42",
      "null",
      "true",
      // Faults in members that are skipped must still refuse the line.
      R"({"other":"\udc00","type":"user"})",
      R"({"other":1e999,"type":"user"})",
      R"({"other":"bad )"
      "\xC3"
      R"(","type":"user"})",
      "{\"o\xFF\":1,\"type\":\"user\"}",
      R"({"other":[1,],"type":"user"})",
      R"({"other":{"a" 1},"type":"user"})",
      R"({"other":tru,"type":"user"})",
      R"({"other":"\q"})",
      R"({"other":"\u12"})",
      R"({"type":"user"} x)",
      R"({"type":"user"},)",
      R"({"type":"user",})",
      R"({"type":"user")",
      R"({"other":"\ud83d\ude00 ok","n":-0,"f":2.5e-3})",
      "",
      "   ",
      "\xEF\xBB\xBF{}",
      "{}",
      " { } ",
      "{\"type\":\"user\",\"message\":{\"content\":\"caf\xC3\xA9\"}}",
      // The nesting budget counts the record's own level.
      "{\"other\":" + std::string(126, '[') + std::string(126, ']') + "}",
      "{\"other\":" + std::string(127, '[') + std::string(127, ']') + "}",
      "{\"message\":" + std::string(126, '[') + std::string(126, ']') + "}",
      "{\"message\":" + std::string(127, '[') + std::string(127, ']') + "}",
  };
  for (const auto& line : lines) expect_same(line);
}

TEST(ClaudeListingFields, AgreeWithAFullParseOnGeneratedRecordsAndTheirCuts) {
  json::testing::ClaudeRecords records(7);
  std::vector<std::string> lines;
  std::string text =
      json::testing::ClaudeRecords::first_lines("sid") + json::testing::ClaudeRecords::last_lines("sid");
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    lines.push_back(text.substr(at, next - at));
  }
  for (int n = 0; n < 8; ++n) lines.push_back(records.middle("sid", n));
  // A line of a few megabytes, as a long tool output makes.
  lines.push_back(R"({"type":"user","message":{"content":")" + records.text(3 << 20) +
                  R"("},"timestamp":"2026-12-21T16:00:00Z"})");
  for (const auto& line : lines) {
    expect_same(line);
    for (const std::size_t cut : {line.size() / 3, line.size() / 2, line.size() - 1})
      expect_same(line.substr(0, cut));
  }
}

}  // namespace
}  // namespace trovane::claude
