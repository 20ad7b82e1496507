// The writer: float layout, string escaping, compact and pretty text at any depth.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace trovane::json {
namespace {

// Checks float text, string escaping and the layout of the Writer against fixed texts, random
// doubles and the value type's own dump. The float tests first pin the chosen layout, then prove
// that random values read back bit for bit with no more digits than needed. The Writer is driven
// in two ways, through whole values and through single begin, key and end calls, since both share
// the same separator and indentation state.
TEST(JsonWriter, FloatLayout) {
  // The cases stand on both sides of the change of layout: 0.00001 and 1e15 are written out, 1e-6
  // and 1e16 take an exponent. NaN and the infinities have no JSON form and become null.
  struct Case {
    double value;
    std::string_view text;
  } cases[] = {
      {1e300, "1e300"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},
      {0.00001, "0.00001"},
      {1.234e-5, "0.00001234"},
      {0.0001, "0.0001"},
      {0.1, "0.1"},
      {5.0, "5.0"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e21, "1e21"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

TEST(JsonWriter, FloatsReadBackExactly) {
  // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
  std::mt19937_64 rng(20240305);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double d;
    // Random bits, unlike random amounts, spread over the whole exponent range and also reach
    // subnormal numbers.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text = format_float(d);
    // Without a point or an exponent the text would read back as an integer kind.
    ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
    double back = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << text;
    // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    // And no shorter digit string would do.
    char shortest[40];
    // Without a precision argument to_chars gives the fewest digits that read back exactly, which
    // makes its mantissa the measure for ours.
    auto s = std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific);
    std::string_view sci(shortest, static_cast<std::size_t>(s.ptr - shortest));
    std::size_t digits = 0;
    for (char c : sci.substr(0, sci.find('e'))) digits += c >= '0' && c <= '9';
    std::size_t ours = 0;
    bool leading = true;
    std::string mantissa = text.substr(0, text.find('e'));
    std::string significant;
    // Sign, point and leading zeros are layout, not precision: 0.00001234 leaves 1234, four
    // digits.
    for (char c : mantissa) {
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      significant += c;
    }
    while (!significant.empty() && significant.back() == '0') significant.pop_back();
    // Trailing zeros are gone by now, so 1000000000000000.0 counts as one digit. A zero leaves
    // none at all against the one in 0e+00, which is why the test is "at most" and not "equal".
    ours = significant.size();
    ASSERT_LE(ours, digits) << text;
  }
}

TEST(JsonWriter, StringEscaping) {
  std::string out;
  append_quoted(out, "q\"b\\t\tc\x01/\xC3\xA9\x7F\b\f\n\r\x1F");
  EXPECT_EQ(out, "\"q\\\"b\\\\t\\tc\\u0001/\xC3\xA9\x7F\\b\\f\\n\\r\\u001f\"");
  // Every byte below 0x80 agrees with the value type's own escaping.
  for (int c = 0; c < 0x80; ++c) {
    // The letters on both sides put the tested byte in the middle, so copying must stop before it
    // and go on after it.
    std::string s = "a" + std::string(1, static_cast<char>(c)) + "z";
    std::string ours;
    append_quoted(ours, s);
    EXPECT_EQ(ours, Value(s).dump()) << c;
  }
}

// b stands before a so that the sorted output differs from the input; é sorts last because its
// first byte, 0xC3, is above the ASCII letters.
const char* kSample = R"({"b":[1,-2,3.5,true,null,"x"],"a":{"nested":{"deep":[]},"e":{}},"é":"\u0001"})";

TEST(JsonWriter, CompactAndPretty) {
  auto v = parse(kSample);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_compact(*v), R"({"a":{"e":{},"nested":{"deep":[]}},"b":[1,-2,3.5,true,null,"x"],"é":"\u0001"})");
  EXPECT_EQ(to_pretty(*v),
            "{\n"
            "  \"a\": {\n"
            "    \"e\": {},\n"
            "    \"nested\": {\n"
            "      \"deep\": []\n"
            "    }\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.5,\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"é\": \"\\u0001\"\n"
            "}");
  // The value type's own pretty form has the same layout where it starts at depth 0.
  EXPECT_EQ(to_pretty(*v), v->dump(2));
  // An empty container stays on one line, since the end calls add a new line only after something
  // was written at that level.
  EXPECT_EQ(to_pretty(Value::object()), "{}");
  EXPECT_EQ(to_pretty(Value::array()), "[]");
  EXPECT_EQ(to_compact(Value(-0.0)), "-0.0");
  EXPECT_EQ(to_compact(Value(std::nan(""))), "null");
  EXPECT_EQ(to_compact(Value(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  // The lowest value is computed because 9223372036854775808 without its sign doesn't fit a signed
  // 64-bit literal.
  EXPECT_EQ(to_compact(Value(std::int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
}

TEST(JsonWriter, PrettyAtADepthWithRecordCalls) {
  std::string out = "{\n  \"outer\": ";
  // The writer starts in the middle of a line that the test wrote itself. Base depth 1 plus one
  // open level puts the members at two units, four spaces, and the closing brace at one unit.
  Writer w(out, "  ", 1);
  w.begin_object();
  w.key("id");
  w.string("s1");
  w.key("n");
  w.unsigned_integer(7);
  w.key("list");
  w.begin_array();
  w.signed_integer(-1);
  w.floating(0.5);
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("when");
  // raw adds no quotes, so the text brings its own; the comma and line handling is the same as for
  // other values.
  w.raw("\"2024-03-05T07:08:09Z\"");
  w.key("v");
  // A whole value continues from the levels already open: the 1 inside k has base depth 1 and
  // three open levels, so eight spaces.
  w.value(Value::parse(R"({"k":[1]})"));
  w.key("none");
  w.null();
  w.key("yes");
  w.boolean(true);
  w.end_object();
  out += "\n}";
  EXPECT_EQ(out,
            "{\n"
            "  \"outer\": {\n"
            "    \"id\": \"s1\",\n"
            "    \"n\": 7,\n"
            "    \"list\": [\n"
            "      -1,\n"
            "      0.5,\n"
            "      {}\n"
            "    ],\n"
            "    \"when\": \"2024-03-05T07:08:09Z\",\n"
            "    \"v\": {\n"
            "      \"k\": [\n"
            "        1\n"
            "      ]\n"
            "    },\n"
            "    \"none\": null,\n"
            "    \"yes\": true\n"
            "  }\n"
            "}");
  // In the compact form the key y gets a comma before it, but its array gets none, because key
  // marks the next write as its value.
  std::string compact;
  Writer c(compact);
  c.begin_array();
  c.string("a");
  c.begin_object();
  c.key("x");
  c.floating(1e300);
  c.key("y");
  c.begin_array();
  c.end_array();
  c.end_object();
  c.end_array();
  EXPECT_EQ(compact, R"(["a",{"x":1e300,"y":[]}])");
}

}  // namespace
}  // namespace trovane::json
