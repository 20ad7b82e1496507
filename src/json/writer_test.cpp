// The writer: float layout, string escaping, compact and pretty text at any depth.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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

// One byte at a time, the escaping the blocks must give.
std::string naive_quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The text in an allocation of exactly its size, so that the address sanitizer sees
// any read beyond its end; appended after earlier text, which must stay as it was.
void expect_quoted(std::string_view text, const std::string& note) {
  auto exact = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(exact.get(), text.data(), text.size());
  std::string out = "earlier,";
  append_quoted(out, std::string_view(exact.get(), text.size()));
  ASSERT_EQ(out, "earlier," + naive_quoted(text)) << note;
}

// Lengths around the 64-byte blocks, the short texts written byte by byte, the copied
// end and the 4096-byte slices, with each byte value at each place near the block
// edges, and runs of stops (one escape right after another, across a block's end).
TEST(JsonWriter, EscapingAgreesWithAByteByByteEscaperAtEveryPlace) {
  for (std::size_t n : {0, 1, 2, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256}) {
    std::string base(n, 'x');
    for (std::size_t k = 0; k < n; ++k) base[k] = static_cast<char>('a' + k % 26);
    expect_quoted(base, "plain " + std::to_string(n));
    for (std::size_t at = 0; at < n; ++at) {
      for (int b = 0; b < 256; ++b) {
        // Every value at the edges of blocks and of the short path; a few places inside.
        const std::size_t in_block = at % 64;
        if (in_block > 2 && in_block < 61 && at != 32 && at != 33 && b % 17 != 0) continue;
        std::string s = base;
        s[at] = static_cast<char>(b);
        expect_quoted(s,
                      "length " + std::to_string(n) + " byte " + std::to_string(b) + " at " + std::to_string(at));
      }
    }
    expect_quoted(std::string(n, '"'), "quotes " + std::to_string(n));
    expect_quoted(std::string(n, '\x01'), "controls " + std::to_string(n));
  }
}

TEST(JsonWriter, EscapingAgreesOnMixedTextOfAnyLength) {
  std::mt19937 rng(2028);
  const std::string stops = std::string("\"\\\b\f\n\r\t") + '\0' + '\x01' + '\x1F';
  const std::string others = std::string("\x20\x7F\x80\xFF/'") + "\xE2\x80\xA8" + "\xC3\xA9";
  for (int round = 0; round < 400; ++round) {
    // Mostly short and block-sized texts, some across one or more slices.
    const std::size_t n = round % 10 == 0 ? 3000 + rng() % 7000 : rng() % 400;
    const unsigned density = 1 + rng() % 64;
    std::string s(n, 'a');
    for (auto& c : s) {
      const unsigned pick = static_cast<unsigned>(rng() % density);
      c = pick == 0   ? stops[rng() % stops.size()]
          : pick == 1 ? others[rng() % others.size()]
                      : static_cast<char>('a' + rng() % 26);
    }
    expect_quoted(s, "round " + std::to_string(round));
  }
  // A slice that ends in the middle of a run of escapes, and every byte escaped.
  std::string edge(8192 + 70, 'm');
  for (std::size_t k = 4090; k < 4110; ++k) edge[k] = '\\';
  expect_quoted(edge, "slice edge");
  expect_quoted(std::string(10000, '\n'), "all escaped");
}

// Values of every type and nesting, against the writer's own walk of the value.
TEST(JsonWriter, CompactAppendWritesWhatTheWriterWrites) {
  const char* texts[] = {
      "null",
      "true",
      "false",
      "0",
      "-0",
      "-0.0",
      "1.5e300",
      "18446744073709551615",
      "-9223372036854775808",
      R"("")",
      R"("\u0000\u001f\"\\ \u2028 é")",
      "[]",
      "{}",
      "[[],{},[null]]",
      R"({"b":[1,-2,3.5,true,null,"x"],"a":{"nested":{"deep":[]},"e":{}},"é":"\u0001","":0})",
      R"({"z\n":{"\"":[0.1,1e-7,100.0]},"A":[{"k":"v"},{"k":{"k":[]}}]})",
  };
  for (const char* text : texts) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    std::string want = "[";
    Writer(want).value(*v);
    std::string got = "[";
    append_compact(got, *v);
    EXPECT_EQ(got, want) << text;
  }
  // Values built in code: signed integers, floats that are not finite, byte arrays.
  for (const Value& v :
       {Value(std::int64_t{-5}), Value(std::nan("")), Value::binary({1, 2}),
        Value(std::numeric_limits<double>::infinity()), Value{{"n", std::int64_t{3}}, {"b", Value::binary({})}}}) {
    std::string want;
    Writer(want).value(v);
    std::string got;
    append_compact(got, v);
    EXPECT_EQ(got, want) << want;
  }
}

}  // namespace
}  // namespace trovane::json
