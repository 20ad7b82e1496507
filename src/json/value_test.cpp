// Parsing whole texts into values, and the "found" texts that name values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace trovane::json {
namespace {

// The row with a NUL passes its length, since a plain literal would end at that byte. The row with
// C2 85 and C3 A9 shows that only the C1 control is escaped, while the accented letter keeps its
// bytes.
TEST(JsonValue, FoundTexts) {
  struct Case {
    Value value;
    std::string_view text;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value(-5), "integer `-5`"},
      {Value(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
      {Value(2.0), "floating point `2.0`"},
      {Value(-0.0), "floating point `-0.0`"},
      {Value(1e300), "floating point `1e300`"},
      {Value(1e3), "floating point `1000.0`"},
      {Value("x"), "string \"x\""},
      {Value("a\"b\\c\nd\te\rf"), "string \"a\\\"b\\\\c\\nd\\te\\rf\""},
      {Value(std::string("\0\x01\x7F", 3)), "string \"\\0\\u{1}\\u{7f}\""},
      {Value("\xC2\x85 caf\xC3\xA9 /"), "string \"\\u{85} caf\xC3\xA9 /\""},
      {Value::array({1, 2}), "sequence"},
      {Value::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text);
  EXPECT_EQ(invalid_type(describe(Value()), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_value(describe(Value(-5)), "u32"), "invalid value: integer `-5`, expected u32");
}

// Both repeated keys take their last value, and "b" changes from object to array on the way, so
// nothing of the first may be merged in.
TEST(JsonValue, ParseKeepsKindsAndTheLastDuplicate) {
  auto v = parse(R"({"a":1,"b":{"x":1},"a":2,"b":[3],"u":18446744073709551615,"i":-3,)"
                 R"("f":-0,"g":1.0,"h":18446744073709551616,"s":"\u00e9"})");
  ASSERT_TRUE(v) << v.error().text();
  // Value(2) is a signed integer and the parsed 2 an unsigned one; they are equal because numbers
  // compare by value across kinds.
  EXPECT_EQ((*v)["a"], Value(2));
  EXPECT_EQ(to_compact((*v)["b"]), "[3]");
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  // is_number_integer() is true for unsigned values too, so the second half is what proves the
  // signed kind.
  EXPECT_TRUE((*v)["i"].is_number_integer() && !(*v)["i"].is_number_unsigned());
  EXPECT_TRUE((*v)["f"].is_number_float());
  // The sign needs its own check because -0.0 == 0.0.
  EXPECT_TRUE(std::signbit((*v)["f"].get<double>()));
  EXPECT_TRUE((*v)["g"].is_number_float());
  // This is 2^64, one more than the largest 64-bit integer held by "u", so it falls over into a
  // double.
  EXPECT_TRUE((*v)["h"].is_number_float());
  EXPECT_EQ((*v)["s"], Value("\xC3\xA9"));
  EXPECT_EQ(
      to_compact(*v),
      R"({"a":2,"b":[3],"f":-0.0,"g":1.0,"h":1.8446744073709552e19,"i":-3,"s":"é","u":18446744073709551615})");
}

TEST(JsonValue, AgreesWithTheValueTypesOwnParserOnWellFormedText) {
  const char* texts[] = {
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"héllo \"w\"\n"}],)"
      R"("usage":{"input_tokens":12,"output_tokens":0}},"cwd":"/home/u/p","n":[1.5,-2,1e10]})",
      R"([[],{},[[{"a":null}]],"\ud83d\ude00",true,false,0,-1,0.25])",
  };
  for (const char* t : texts) {
    auto ours = parse(t);
    ASSERT_TRUE(ours) << ours.error().text();
    // Numbers of different kinds can compare equal here, so this checks values rather than kinds.
    EXPECT_EQ(*ours, Value::parse(t)) << t;
  }
}

TEST(JsonValue, WholeTextRule) {
  EXPECT_TRUE(parse(" {} \r\n\t"));
  EXPECT_EQ(parse("{}{}").error().text(), "trailing characters at line 1 column 3");
  EXPECT_EQ(parse("{}\n\n  x").error().text(), "trailing characters at line 3 column 3");
  EXPECT_EQ(parse("{}\xEF\xBB\xBF").error().text(), "trailing characters at line 1 column 3");
  // The explicit length keeps the NUL in the text; without it the view would end after the 1 and
  // nothing would trail.
  EXPECT_EQ(parse(std::string_view("1\0", 2)).error().text(), "trailing characters at line 1 column 2");
}

}  // namespace
}  // namespace trovane::json

namespace trovane::json {
namespace {

// Real session lines written by an agent read as the value type's own parser reads them.
TEST(JsonValue, FixtureLinesAgreeWithTheValueTypesOwnParser) {
  std::ifstream in(std::string(TROVANE_FIXTURES_DIR) + "/claude-code/6c609864-5c1f-474a-9431-42f094aba6d9.jsonl");
  // A fixture that cannot be opened fails here, before the loop quietly reads no lines.
  ASSERT_TRUE(in);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    auto ours = parse(line);
    ASSERT_TRUE(ours) << ours.error().text();
    EXPECT_EQ(*ours, Value::parse(line));
    // Writing the value and reading it back must lose nothing.
    auto again = parse(to_compact(*ours));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *ours);
    ++count;
  }
  // At least six lines must have been compared, so a nearly empty fixture cannot pass.
  EXPECT_GT(count, 5);
}

}  // namespace
}  // namespace trovane::json
