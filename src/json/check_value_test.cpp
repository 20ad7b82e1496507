// check_value against parse: over texts with faults of every kind, and over every cut
// and every single-byte change of well-formed texts, both give the same outcome text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/check_value.hpp"
#include "json/reader.hpp"

namespace trovane::json {
namespace {

// The built value is dropped; what is compared is acceptance or the error's text, position
// included, so a fault reported one column off counts as a difference.
std::string parse_outcome(std::string_view text) {
  auto v = parse(text);
  return v ? "ok" : v.error().text();
}

std::string check_outcome(std::string_view text) {
  Reader r(text);
  if (auto c = check_value(r); !c) return c.error().text();
  // check_value stops just after the first value, so finish() has to look at what follows; without
  // it "[] x" would come out as ok here.
  auto f = r.finish();
  return f ? "ok" : f.error().text();
}

TEST(JsonCheckValue, AgreesWithParseOnFaultsOfEveryKind) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "null",
      "nul",
      "nulx",
      "true",
      "tru",
      "false",
      "fals",
      "0",
      "-",
      "-x",
      "01",
      "1.",
      "1e",
      "1e+",
      "1e999",
      "-1e999",
      "18446744073709551616",
      "1.5e-400",
      "\"a\"",
      "\"a",
      "\"\\q\"",
      "\"\\u12\"",
      "\"\\udc00\"",
      "\"\\ud800\"",
      "\"\\ud800\\u0041\"",
      "\"\x01\"",
      "\"\xC3\"",
      "\"\xED\xA0\x80\"",
      "[",
      "[1",
      "[1,",
      "[1,]",
      "[1 2]",
      "]",
      "{",
      "{\"a\"",
      "{\"a\":",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "{\"a\":1 \"b\":2}",
      "{\"\xFF\":1}",
      "{\"a\":{\"a\":[{\"a\":\"\\u00e9\"}]}}",
      "[] x",
      "{} ,",
      "\xEF\xBB\xBF{}",
      "+1",
      "x",
      "{\"a\":1,\"a\":[1e999]}",
      "\"a\\u00e9\\n\\\"b\\\"\"",
      "\"\\ud800\\udc00\"",
      "\"x\\",
      "\"\\u00\"",
      "\"\\ud800\\\"",
      "\"ok\\n\xC3\"",
      "\"\\t\x01\\n\"",
      "[\"\\ud83d\\ude00\",-0,1E5,2.5e+3]",
  };
  for (const auto& text : texts) EXPECT_EQ(check_outcome(text), parse_outcome(text)) << text;
}

TEST(JsonCheckValue, AgreesWithParseOnCutsAndChangedBytes) {
  const std::string base =
      R"({"type":"user","n":[1,-2.5e3,true,false,null],"m":{"k":"caf\u00e9 \"\ud83d\ude00\""}, "s":"é"})";
  // With a malformed base, most changed texts could stop at the same early error and the
  // comparisons would show little.
  ASSERT_EQ(parse_outcome(base), "ok");
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', 'e', 'x', ' ', '\x01', '\x80'};
  for (std::size_t at = 0; at <= base.size(); ++at) {
    const std::string cut = base.substr(0, at);
    EXPECT_EQ(check_outcome(cut), parse_outcome(cut)) << cut;
    // The last cut is the whole text, and there is no byte at base.size() to replace.
    if (at == base.size()) break;
    for (const char c : replacements) {
      std::string text = base;
      text[at] = c;
      EXPECT_EQ(check_outcome(text), parse_outcome(text)) << text;
    }
  }
}

TEST(JsonCheckValue, KeepsTheNestingBudgetOfParse) {
  for (const int depth : {127, 128}) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(check_outcome(arrays), parse_outcome(arrays)) << depth;
    std::string objects;
    // Depth 2 gives {"a":{"a":1}}, so the number inside takes no level of its own.
    for (int i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(check_outcome(objects), parse_outcome(objects)) << depth;
  }
  // Agreement alone would also hold if neither side had a limit, so the refusal at 128 is pinned
  // here. The message has 24 characters; the cut leaves out its position.
  EXPECT_EQ(check_outcome(std::string(128, '[') + std::string(128, ']')).substr(0, 24),
            "recursion limit exceeded");
}

}  // namespace
}  // namespace trovane::json
