// Syntax errors of the text reader with their exact texts and positions, on the path
// that reads values and on the path that skips them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "json/check_value.hpp"
#include "json/reader.hpp"
#include "json/reader_string_wide.hpp"
#include "platform/byte_scan.hpp"

namespace trovane::json {
namespace {

// Turns success and failure into one string, so a table row can check message and position in a
// single comparison. parse() also looks at what follows the value, which is how "1 2" gets its
// trailing characters error.
std::string parse_outcome(std::string_view text) {
  auto v = parse(text);
  return v ? "ok" : v.error().text();
}

// The skipping counterpart of parse_outcome(). skip_value() stops after one value, so finish() has
// to run as well; without it "[1] 2" would come out as ok instead of failing at column 5.
std::string skip_outcome(std::string_view text) {
  Reader r(text);
  auto s = r.skip_value();
  if (!s) return s.error().text();
  auto f = r.finish();
  return f ? "ok" : f.error().text();
}

// The text is an owning string because two of the number rows are joined at run time. A row given
// as a plain literal ends at its first NUL byte, so a text with a raw NUL would need an explicit
// length.
struct Case {
  std::string text;
  std::string expected;
};

// Runs `body` with the wide string steps allowed (where the processor has them) and
// then with them turned off, so that both readings are held to the same results.
template <class Body>
void with_both_string_readings(Body&& body) {
  struct Restore {
    ~Restore() { wide::allow(true); }
  } restore;
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "wide steps allowed" : "wide steps off");
    wide::allow(allowed);
    body();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(JsonSyntax, ParseErrorsWithPositions) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trUe", "expected ident at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"[true,nil]", "expected ident at line 1 column 8"},
      // strings
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\"id\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"ab\xC3\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"{\"k\xFF\":1}", "invalid unicode code point at line 1 column 5"},
      {"\"\xFF\\x\"", "invalid escape at line 1 column 4"},  // a syntax fault wins
      {"\"\xFF", "EOF while parsing a string at line 1 column 2"},
      // numbers
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"00", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e1", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1a", "trailing characters at line 1 column 2"},
      {"0x80", "trailing characters at line 1 column 2"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1.7976931348623159e308]", "number out of range at line 1 column 23"},
      {"100e777777777777777777777777777", "number out of range at line 1 column 14"},
      {"-100e777777777777777777777777777", "number out of range at line 1 column 15"},
      {std::string("1") + std::string(309, '0'), "number out of range at line 1 column 310"},
      {std::string("1") + std::string(300, '0') + ".0e9", "number out of range at line 1 column 305"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_outcome(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonSyntax, AcceptedEdgeTexts) {
  for (std::string_view text :
       {" \t\r\n{ \"a\" : [ 1 , 2 ] } \n", "\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9\"",
        "0e99999999999", "1e-99999999999", "-0", "[]", "{}", "\"\\u0000\"", "\"\x7F\"", "1.7976931348623157e308",
        "2.4703282292062328e-324"}) {
    EXPECT_EQ(parse_outcome(text), "ok") << text;
  }
}

TEST(JsonSyntax, SkipErrorsFollowTheLighterRules) {
  // Several rows differ from the parsing table on purpose. A trailing comma gets no message of its
  // own, a number cut short is an invalid number and not an EOF, and a control character is
  // reported one column earlier, because skip_string_body() leaves the cursor on the byte while
  // the reading path has stepped past it.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e", "invalid number at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"00", "invalid number at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_outcome(c.text), c.expected) << "text: " << c.text;
  // Skipped strings are not decoded, and skipped numbers not converted.
  for (std::string_view text : {"\"\xFF\"", "\"\\uDC00\"", "\"\\uD800x\"", "1e400", "[{\"a\":[{}]},null,true]"}) {
    EXPECT_EQ(skip_outcome(text), "ok") << text;
  }
}

TEST(JsonSyntax, SkipHandlesAMillionLevelsWithoutRecursion) {
  const std::size_t n = 1'000'000;
  std::string open(n, '[');
  // The column equals the number of brackets, which shows that all of them were taken before the
  // missing content was noticed.
  EXPECT_EQ(skip_outcome(open), "EOF while parsing a list at line 1 column 1000000");
  std::string balanced = open + std::string(n, ']');
  EXPECT_EQ(skip_outcome(balanced), "ok");
  std::string objects;
  for (std::size_t i = 0; i < 200'000; ++i) objects += "{\"k\":";
  objects += "1";
  objects += std::string(200'000, '}');
  EXPECT_EQ(skip_outcome(objects), "ok");
  // Under a key of a record-like reader, the skipped value does not use the budget.
  std::string record = "{\"ignored\":" + balanced + ",\"id\":1}";
  Reader r(record);
  ASSERT_EQ(r.peek_ws(), '{');
  // enter() charges one level of the budget but leaves the brace in place, so eat() must follow it
  // before the first key is read.
  ASSERT_TRUE(r.enter());
  r.eat();
  bool first = true;
  std::string key;
  ASSERT_EQ(r.next_key(first, key), true);
  ASSERT_TRUE(r.colon());
  ASSERT_TRUE(r.skip_value());
  // Finding the second key proves that skip_value() stopped right after the millionth ']', in
  // front of the comma.
  ASSERT_EQ(r.next_key(first, key), true);
  EXPECT_EQ(key, "id");
}

// The innermost value is a 1, so `levels` counts containers only: nested(2, "[", "]") gives [[1]].
std::string nested(std::size_t levels, std::string_view open, std::string_view close) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += open;
  s += "1";
  for (std::size_t i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonSyntax, NestingBudgetOfReadValue) {
  EXPECT_EQ(parse_outcome(nested(127, "[", "]")), "ok");
  // The opening bracket that exceeds the budget is the one reported. For objects each level is the
  // five bytes {"a":, so the 128th brace is at 127 * 5 + 1 = 636.
  EXPECT_EQ(parse_outcome(nested(128, "[", "]")), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_outcome(nested(127, "{\"a\":", "}")), "ok");
  EXPECT_EQ(parse_outcome(nested(128, "{\"a\":", "}")), "recursion limit exceeded at line 1 column 636");
  EXPECT_EQ(parse_outcome(nested(100000, "[", "]")), "recursion limit exceeded at line 1 column 128");
  // Levels are given back at each close: two 126-deep siblings inside one array.
  std::string deep = nested(126, "[", "]");
  // The outer array makes each sibling reach 127 levels, the deepest allowed. If the first one
  // kept any level, the second would fail.
  EXPECT_EQ(parse_outcome("[" + deep + "," + deep + "]"), "ok");
}

TEST(JsonSyntax, NestingBudgetOfEnter) {
  for (int levels : {127, 128}) {
    std::string text(static_cast<std::size_t>(levels), '[');
    Reader r(text);
    // Starts out as success and keeps the result of the latest enter(), which is examined after
    // the loop.
    std::expected<void, ReadError> last;
    int taken = 0;
    for (int i = 0; i < levels; ++i) {
      ASSERT_EQ(r.peek_ws(), '[');
      last = r.enter();
      if (!last) break;
      ++taken;
      r.eat();
    }
    if (levels == 127) {
      EXPECT_TRUE(last);
      // The budget starts at 128 and must not reach zero, so 127 levels leave 1.
      EXPECT_EQ(r.depth_left(), 1);
    } else {
      ASSERT_FALSE(last);
      EXPECT_EQ(taken, 127);
      EXPECT_EQ(last.error().text(), "recursion limit exceeded at line 1 column 128");
      EXPECT_EQ(r.depth_left(), 1);  // the failed level was not taken
    }
  }
}

// Escapes, letters beyond ASCII and faults at every place of the blocks a string is
// read in: after 0..72 units of padding (plain letters, two-byte letters or escapes),
// with more padding after (none, a little, or enough that every place of the piece
// falls within a whole 64-byte window with text to spare), as a whole text, an array
// element and an object key, and
// cut off before the closing quote. A fault stands where it is named below, counted in
// bytes from the start of the piece; invalid UTF-8 stands at the closing quote and
// gives way to a later fault and to the end of the text. Skipping the same texts
// follows its lighter rules: it fails as reading does, passes what only reading checks
// (UTF-8, surrogate pairs) and stands a control byte at the byte before it; checking
// them without keeping them gives what reading gives.
TEST(JsonSyntax, StringsAtEveryPlaceOfABlock) {
  constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";
  enum Skip { kAsRead, kPasses, kByteBefore };
  struct Piece {
    std::string raw;
    std::string decoded;     // when it reads
    std::string fault = {};  // when it fails
    std::size_t at = 0;      // the byte of the piece the fault stands at
    Skip skip = kAsRead;
  };
  const Piece pieces[] = {
      {"", ""},
      {"0123456789abcdef", "0123456789abcdef"},
      {R"(\n)", "\n"},
      {R"(\")", "\""},
      {R"(\\)", "\\"},
      {R"(\/\b\f\r\t)", "/\b\f\r\t"},
      {R"(\n\"\t\\)", "\n\"\t\\"},
      {R"(\\\\\\\")", "\\\\\\\""},
      {R"(\u00e9)", "\xC3\xA9"},
      {R"(\u2713\u0041)",
       "\xE2\x9C\x93"
       "A"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\u0000)", std::string(1, '\0')},
      {"\xC3\xA9\xC3\x9F", "\xC3\xA9\xC3\x9F"},
      {"\xE2\x9C\x93", "\xE2\x9C\x93"},
      {"\xF0\x9F\x98\x80\\\"", "\xF0\x9F\x98\x80\""},
      {R"(\x)", "", "invalid escape", 1},
      {R"(\u12G4)", "", "invalid escape", 5},
      {R"(\udc00)", "", "lone leading surrogate in hex escape", 5, kPasses},
      {R"(\ud800x)", "", "unexpected end of hex escape", 6, kPasses},
      {R"(\ud800\u0041)", "", "lone leading surrogate in hex escape", 11, kPasses},
      {"\x01", "", kControl, 0, kByteBefore},
      {"\\n\x1F", "", kControl, 2, kByteBefore},
      {"\xFF\\x", "", "invalid escape", 2},
      {"\xC3(", "", "invalid unicode code point", 0, kPasses},
      {"\xED\xA0\x80", "", "invalid unicode code point", 0, kPasses},
      {"\\n\xE2\x9C", "", "invalid unicode code point", 0, kPasses},
  };
  struct Pad {
    std::string raw, decoded;
  };
  const Pad pads[] = {{"a", "a"}, {"\xC3\xA9", "\xC3\xA9"}, {R"(\t)", "\t"}};
  struct Wrap {
    std::string before, after;
  };
  const Wrap wraps[] = {{"", ""}, {"[", ",1]"}, {"{", ":1}"}};
  const auto repeat = [](const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += unit;
    return out;
  };
  with_both_string_readings([&] {
    for (const auto& pad : pads) {
      for (std::size_t a = 0; a <= 72; ++a) {
        for (std::size_t b : {0, 3, 17, 140}) {
          for (const auto& piece : pieces) {
            const std::string body = repeat(pad.raw, a) + piece.raw + repeat(pad.raw, b);
            const std::string decoded = repeat(pad.decoded, a) + piece.decoded + repeat(pad.decoded, b);
            for (std::size_t w = 0; w < std::size(wraps); ++w) {
              const std::string text = wraps[w].before + '"' + body + '"' + wraps[w].after;
              const std::size_t piece_start = wraps[w].before.size() + 1 + a * pad.raw.size();
              const auto v = parse(text);
              const std::string where = "text: " + text;
              if (piece.fault.empty()) {
                ASSERT_TRUE(v) << where << " -> " << v.error().text();
                const Value want = w == 0   ? Value(decoded)
                                   : w == 1 ? Value::array({Value(decoded), 1})
                                            : Value::object({{decoded, 1}});
                ASSERT_EQ(*v, want) << where;
              } else {
                ASSERT_FALSE(v) << where;
                const std::size_t column = piece.fault == "invalid unicode code point"
                                               ? wraps[w].before.size() + body.size() + 2
                                               : piece_start + piece.at + 1;
                ASSERT_EQ(v.error().text(), piece.fault + " at line 1 column " + std::to_string(column)) << where;
              }
              Reader checker(text);
              const auto checked = check_value(checker);
              ASSERT_EQ(
                  checked ? (checker.finish() ? "ok" : checker.finish().error().text()) : checked.error().text(),
                  v ? "ok" : v.error().text())
                  << where;
              const std::size_t skip_column = piece_start + piece.at + (piece.skip == kByteBefore ? 0 : 1);
              ASSERT_EQ(skip_outcome(text), piece.fault.empty() || piece.skip == kPasses
                                                ? "ok"
                                                : piece.fault + " at line 1 column " + std::to_string(skip_column))
                  << where;
            }
            // Cut before the closing quote: only a fault before the end stands.
            const std::string cut = '"' + body;
            const auto v = parse(cut);
            ASSERT_FALSE(v) << cut;
            const bool before_end = !piece.fault.empty() && piece.fault != "invalid unicode code point";
            const std::string want =
                before_end
                    ? piece.fault + " at line 1 column " + std::to_string(1 + a * pad.raw.size() + piece.at + 1)
                    : "EOF while parsing a string at line 1 column " + std::to_string(cut.size());
            ASSERT_EQ(v.error().text(), want) << "text: " << cut;
            Reader checker(cut);
            const auto checked = check_value(checker);
            ASSERT_FALSE(checked) << cut;
            ASSERT_EQ(checked.error().text(), want) << "text: " << cut;
            const bool skip_before_end = !piece.fault.empty() && piece.skip != kPasses;
            const std::size_t skip_column =
                1 + a * pad.raw.size() + piece.at + (piece.skip == kByteBefore ? 0 : 1);
            ASSERT_EQ(skip_outcome(cut),
                      skip_before_end
                          ? piece.fault + " at line 1 column " + std::to_string(skip_column)
                          : "EOF while parsing a string at line 1 column " + std::to_string(cut.size()))
                << "text: " << cut;
          }
        }
      }
    }
  });
}

// Objects keep their keys in byte order and the last of repeated keys, whatever order
// the keys come in: in order, reversed, repeated at the end or in the middle, keys
// alike in their first eight bytes, keys that are prefixes of others or hold a zero
// byte, the empty key.
TEST(JsonSyntax, ObjectKeysInAnyOrderAndTheLastOfRepeatedOnes) {
  struct KeyCase {
    std::string text;
    std::vector<std::pair<std::string, int>> members;  // in the map's order
  };
  const KeyCase cases[] = {
      {R"({"a":1,"b":2,"c":3})", {{"a", 1}, {"b", 2}, {"c", 3}}},
      {R"({"c":1,"b":2,"a":3})", {{"a", 3}, {"b", 2}, {"c", 1}}},
      {R"({"a":1,"a":2})", {{"a", 2}}},
      {R"({"b":1,"a":2,"b":3})", {{"a", 2}, {"b", 3}}},
      {R"({"a":1,"b":2,"a":3,"c":4})", {{"a", 3}, {"b", 2}, {"c", 4}}},
      {R"({"a":{"x":1},"a":2})", {{"a", 2}}},
      {R"({"abcdefghZ":1,"abcdefghA":2,"abcdefgh":3,"abcdefghZ":4})",
       {{"abcdefgh", 3}, {"abcdefghA", 2}, {"abcdefghZ", 4}}},
      {R"({"ab":1,"a":2,"abc":3,"a":4})", {{"a", 4}, {"ab", 1}, {"abc", 3}}},
      {R"({"a\u0000":1,"a":2,"a\u0000":3})", {{"a", 2}, {std::string("a\0", 2), 3}}},
      {R"({"":1,"z":2,"":3})", {{"", 3}, {"z", 2}}},
      {"{\"\xC3\xA9\":1,\"z\":2,\"\xC3\xA9\":3}", {{"z", 2}, {"\xC3\xA9", 3}}},
  };
  for (const auto& c : cases) {
    const auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    ASSERT_TRUE(v->is_object()) << c.text;
    std::vector<std::pair<std::string, int>> got;
    for (const auto& [key, value] : v->items()) got.emplace_back(key, value.is_number() ? value.get<int>() : -1);
    EXPECT_EQ(got, c.members) << c.text;
  }
}

// The UTF-8 of a string's raw body, well-formed or broken in each way (a sequence cut
// short, a stray continuation, overlong forms, surrogates, beyond U+10FFFF), at every
// place of the first steps a string is read in, and cut off by the closing quote or by an
// escape at every place of a step: a string reads exactly when its body is well-formed,
// and fails "invalid unicode code point" at its closing quote otherwise.
TEST(JsonSyntax, Utf8OfStringsAtEveryPlace) {
  const std::string pieces[] = {"\xC3\xA9",     "\xE2\x9C\x93",     "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                "\xE0\xA0\x80", "\xED\x9F\xBF",     "\xEF\xBF\xBF",     "\xC3\xA9\\n",
                                "\xC3",         "\xE2\x9C",         "\xF0\x9F\x98",     "\x80",
                                "\xBF\xBF",     "\xC0\x80",         "\xC1\xBF",         "\xE0\x9F\xBF",
                                "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                "\xFF",         "\xC3\xA9\xA9",     "\xE2\x9C\x93\x93", "\xC3\\n",
                                "\xE2\x9C\\\\", "\xF0\x9F\x98\\\""};
  const std::string fills[] = {"a", "\xC3\xA9", "\\t"};
  // After the string, enough text that every step up to its quote is a whole one.
  const std::string after = ",\"" + std::string(80, 'z') + "\"]";
  int good = 0, bad = 0;
  const auto expect = [&](const std::string& body) {
    const std::string text = "[\"" + body + "\"" + after;
    const auto v = parse(text);
    const bool valid = platform::valid_utf8(body.data(), body.size());
    (valid ? good : bad) += 1;
    if (valid) {
      ASSERT_TRUE(v) << body << " -> " << v.error().text();
    } else {
      ASSERT_FALSE(v) << body;
      ASSERT_EQ(v.error().text(), "invalid unicode code point at line 1 column " + std::to_string(body.size() + 3))
          << body;
    }
  };
  with_both_string_readings([&] {
    for (const std::string& fill : fills) {
      std::string base;
      while (base.size() < 150) base += fill;
      for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at <= base.size(); at += fill.size()) {
          expect(base.substr(0, at) + piece + base.substr(at));
          if (::testing::Test::HasFatalFailure()) return;
        }
        for (std::string lead; lead.size() < 200; lead += fill) {
          expect(lead + piece);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  });
  EXPECT_GT(good, 1000);
  EXPECT_GT(bad, 1000);
}

// Strings long enough to outgrow the buffer they are decoded in, once or many times,
// by lengths around the first growth and past the size kept between strings, read
// whole and in an array one after another (the buffer let go and taken again).
TEST(JsonSyntax, LongStringsDecodeWhole) {
  const std::pair<std::string, std::string> pieces[] = {{"ab", "ab"},
                                                        {R"(\n)", "\n"},
                                                        {"\xC3\xA9", "\xC3\xA9"},
                                                        {R"(\")", "\""},
                                                        {"xyz\xE2\x9C\x93", "xyz\xE2\x9C\x93"},
                                                        {R"(\u00e9)", "\xC3\xA9"},
                                                        {"0123456789abcdefghij", "0123456789abcdefghij"},
                                                        {R"(\\)", "\\"}};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 3950; n < 4250; n += 7) lengths.push_back(n);
  lengths.push_back((std::size_t{1} << 20) + 5);
  lengths.push_back(std::size_t{3} << 20);
  with_both_string_readings([&] {
    for (const std::size_t length : lengths) {
      std::string raw, decoded;
      for (std::size_t k = 0; raw.size() < length; ++k) {
        raw += pieces[k % std::size(pieces)].first;
        decoded += pieces[k % std::size(pieces)].second;
      }
      const auto one = parse('"' + raw + '"');
      ASSERT_TRUE(one) << length << ": " << one.error().text();
      ASSERT_EQ(*one, Value(decoded)) << length;
      const auto two = parse("[\"" + raw + "\",\"" + raw + "x\"]");
      ASSERT_TRUE(two) << length;
      ASSERT_EQ(*two, Value::array({Value(decoded), Value(decoded + "x")})) << length;
    }
  });
}

}  // namespace
}  // namespace trovane::json
