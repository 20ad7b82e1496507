// The primitives record readers are built from: where each leaves the cursor and
// where the errors they report stand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace trovane::json {
namespace {

// A minimal record reader in the way the model layer builds them: fields "id" (text,
// required) and "n" (u32, optional); other keys skipped.
std::string read_record(std::string_view text) {
  Reader r(text);
  int c = r.peek_ws();
  if (c == Reader::kEnd) return r.peek_error("EOF while parsing a value").text();
  if (c != '{') return r.invalid_type_here("struct R").text();
  if (auto e = r.enter(); !e) return e.error().text();
  r.eat();
  std::optional<std::string> id;
  bool seen_n = false;
  // Faults return from this lambda and not from read_record, so that end_object() and leave()
  // below run on every path out of the body.
  auto body = [&]() -> std::expected<void, ReadError> {
    bool first = true;
    std::string key;
    while (true) {
      // False means the cursor is at the closing brace, which is left for end_object().
      auto more = r.next_key(first, key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (key == "id") {
        // Tested before the colon is read, so the fault stands after the second key: column 14 in
        // {"id":"a","id":"b"}.
        if (id) return std::unexpected(ReadError("duplicate field `id`"));
        if (auto e = r.colon(); !e) return e;
        if (r.peek_ws() != '"') return std::unexpected(r.invalid_type_here("a string"));
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        id = *s;
      } else if (key == "n") {
        if (seen_n) return std::unexpected(ReadError("duplicate field `n`"));
        // Set before the value is read, so that a null counts as a first "n" too and a second one
        // is still a duplicate.
        seen_n = true;
        if (auto e = r.colon(); !e) return e;
        int p = r.peek_ws();
        if (p == 'n') {
          if (auto e = r.read_ident("null"); !e) return e;
          continue;
        }
        // A minus sign is let through so that -5 is read as a number and refused for its value,
        // not its type.
        if (p != '-' && (p < '0' || p > '9')) return std::unexpected(r.invalid_type_here("u32"));
        auto num = r.read_number();
        if (!num) return std::unexpected(num.error());
        // The kind decides before the size does: 1e2 is a whole number within range, yet it is an
        // invalid type because it was read as F64. The same goes for -0.
        if (num->kind == Number::Kind::F64) return std::unexpected(ReadError(invalid_type(describe(*num), "u32")));
        // Negative integers have kind I64, so they fail on kind alone and `u` is looked at only
        // for U64. 4294967295 passes and 4294967296 is an invalid value.
        if (num->kind == Number::Kind::I64 || num->u > 4294967295u)
          return std::unexpected(ReadError(invalid_value(describe(*num), "u32")));
      } else {
        if (auto e = r.colon(); !e) return e;
        // A skipped value must still be well formed, but the wording is its own: [1,] gives
        // "expected value" here, where next_element() in read_pair says "trailing comma".
        if (auto e = r.skip_value(); !e) return e;
      }
    }
    if (!id) return std::unexpected(ReadError("missing field `id`"));
    return {};
  }();
  // Runs even when the body failed, because it moves the cursor to where an error without a
  // position will be placed: for {} the missing `id` stands at column 2, after the brace.
  auto end = r.end_object();
  r.leave();
  // The body's error goes first: after a duplicate key the cursor is at the colon, so end_object()
  // fails as well, and its error would hide the cause.
  if (!body) return r.fix(body.error()).text();
  if (!end) return end.error().text();
  if (auto f = r.finish(); !f) return f.error().text();
  return "ok " + *id;
}

TEST(JsonCursor, RecordFaultsStandWhereTheReaderStood) {
  // A scalar of the wrong kind is read before it is reported, so the column is that of its last
  // byte: 8 for the 5 in {"id": 5}. Arrays and maps are not entered, so [1] in the same place is
  // reported at column 7, just before its bracket.
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"({"id":"a"})", "ok a"},
      {R"( { "x" : [1, {"y": null}], "id" : "b" , "n": 7 } )", "ok b"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {"{\n  \"n\": 1\n}", "missing field `id` at line 3 column 1"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      // end_object skips the white space after the key before the fault is placed.
      {R"({"id":"a","id" :"b"})", "duplicate field `id` at line 1 column 15"},
      {R"({"n":1,"n":2})", "duplicate field `n` at line 1 column 10"},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"id": -12.5e1})", "invalid type: floating point `-125.0`, expected a string at line 1 column 14"},
      {R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"id": true})", "invalid type: boolean `true`, expected a string at line 1 column 11"},
      {R"({"id": [1]})", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"({"id": {}})", "invalid type: map, expected a string at line 1 column 7"},
      {R"({"id": nul})", "expected ident at line 1 column 11"},
      {R"({"id": +})", "expected value at line 1 column 8"},
      {"{\"id\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({"id":"a","n":-5})", "invalid value: integer `-5`, expected u32 at line 1 column 17"},
      {R"({"id":"a","n":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"({"id":"a","n":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 17"},
      {R"({"id":"a","n":"7"})", "invalid type: string \"7\", expected u32 at line 1 column 17"},
      {R"({"id":"a","n":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 18"},
      {R"({"id":"a","n":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 35"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"([])", "invalid type: sequence, expected struct R at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct R at line 1 column 3"},
      {R"()", "EOF while parsing a value at line 1 column 0"},
      {R"({"z":[1,]})", "expected value at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record(c.text), c.expected) << c.text;
}

TEST(JsonCursor, EndObjectAfterAFailedBodyStillEatsTheBrace) {
  Reader r(R"({ } )");
  r.peek_ws();
  // Eaten without enter(), so no leave() is due in this test.
  r.eat();
  bool first = true;
  std::string key;
  // Holds only for a result that has a value and whose value is false; an error would fail it too.
  EXPECT_EQ(r.next_key(first, key), false);
  EXPECT_EQ(r.offset(), 2u);  // '}' is left for end_object
  EXPECT_TRUE(r.end_object());
  EXPECT_EQ(r.offset(), 3u);
  EXPECT_EQ(r.fix(ReadError("missing field `x`")).text(), "missing field `x` at line 1 column 3");
  // A positioned error is not moved.
  EXPECT_EQ(r.fix(ReadError("m", 4, 5)).text(), "m at line 4 column 5");
  // One space is left after the brace, and finish() accepts it.
  EXPECT_TRUE(r.finish());
}

// An array read by position (a record's array form): two elements, then end_array.
std::string read_pair(std::string_view text) {
  Reader r(text);
  if (r.peek_ws() != '[') return "not an array";
  r.eat();
  bool first = true;
  for (int i = 0; i < 2; ++i) {
    auto more = r.next_element(first);
    if (!more) return more.error().text();
    if (!*more) {
      // The result is dropped on purpose: the call is made to pass the bracket, so that the length
      // error for [1] stands at column 3.
      auto end = r.end_array();
      return r.fix(ReadError("invalid length " + std::to_string(i) + ", expected 2 elements")).text();
    }
    auto n = r.read_number();
    if (!n) return n.error().text();
  }
  // Reached after exactly two elements; a third is not read but left for end_array() to refuse.
  auto end = r.end_array();
  return end ? "ok" : end.error().text();
}

TEST(JsonCursor, ArraysReadByPosition) {
  EXPECT_EQ(read_pair("[1, 2]"), "ok");
  EXPECT_EQ(read_pair("[1]"), "invalid length 1, expected 2 elements at line 1 column 3");
  EXPECT_EQ(read_pair("[ ]"), "invalid length 0, expected 2 elements at line 1 column 3");
  EXPECT_EQ(read_pair("[1,2,]"), "trailing comma at line 1 column 6");
  EXPECT_EQ(read_pair("[1,2 , ]"), "trailing comma at line 1 column 8");
  EXPECT_EQ(read_pair("[1,2,3]"), "trailing characters at line 1 column 6");
  EXPECT_EQ(read_pair("[1,2 3]"), "trailing characters at line 1 column 6");
  EXPECT_EQ(read_pair("[1,2"), "EOF while parsing a list at line 1 column 4");
  EXPECT_EQ(read_pair("[1,]"), "trailing comma at line 1 column 4");
  // The same fault as in [1,2 3] is worded differently, because next_element() meets it while a
  // second element is still wanted.
  EXPECT_EQ(read_pair("[1 2]"), "expected `,` or `]` at line 1 column 4");
}

TEST(JsonCursor, NumbersKeepTheirKind) {
  struct Case {
    std::string_view text;
    Number::Kind kind;
    std::string found;
  } cases[] = {
      {"0", Number::Kind::U64, "integer `0`"},
      {"18446744073709551615", Number::Kind::U64, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Kind::F64, "floating point `1.8446744073709552e19`"},
      {"-1", Number::Kind::I64, "integer `-1`"},
      {"-9223372036854775808", Number::Kind::I64, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Kind::F64, "floating point `-9.223372036854776e18`"},
      {"-0", Number::Kind::F64, "floating point `-0.0`"},
      {"-0.0", Number::Kind::F64, "floating point `-0.0`"},
      {"2.0", Number::Kind::F64, "floating point `2.0`"},
      {"1e3", Number::Kind::F64, "floating point `1000.0`"},
      {"1E300", Number::Kind::F64, "floating point `1e300`"},
      {"1e-400", Number::Kind::F64, "floating point `0.0`"},
      {"-1e-400", Number::Kind::F64, "floating point `-0.0`"},
      {"0e99999999999", Number::Kind::F64, "floating point `0.0`"},
      {"5e-99999999999", Number::Kind::F64, "floating point `0.0`"},
  };
  // Plain integers that fit 64 bits stay integers, U64 from zero up and I64 below. One past either
  // end becomes F64, as does -0, which keeps its sign that way. Exponents too small for a double
  // give a zero and no error.
  for (const auto& c : cases) {
    Reader r(c.text);
    auto n = r.read_number();
    ASSERT_TRUE(n) << c.text << ": " << n.error().text();
    EXPECT_EQ(n->kind, c.kind) << c.text;
    EXPECT_EQ(describe(*n), c.found) << c.text;
    // The whole text must be consumed, even the long exponent digits of 0e99999999999 that cannot
    // change the result.
    EXPECT_EQ(r.offset(), c.text.size()) << c.text;
  }
}

// Several texts lie exactly between two doubles, where the even neighbour wins: 9007199254740993
// is 2^53 + 1 and goes down to ...992, while ...995 goes up to ...996. The long texts near 1
// differ in their last digit only: ending in 5 it is a tie and gives 1.0, ending in 6 it gives the
// next double.
TEST(JsonCursor, DoublesAreCorrectlyRounded) {
  struct Case {
    std::string_view text;
    double value;
  } cases[] = {
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"2.2250738585072012e-308", 2.2250738585072012e-308},
      {"9007199254740993.0", 9007199254740992.0},
      {"9007199254740995.0", 9007199254740996.0},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    auto n = r.read_number();
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->kind, Number::Kind::F64);
    // Compared exactly, since a tolerance would let through a result that is one unit off in the
    // last place.
    EXPECT_EQ(n->f, c.value) << c.text;
  }
}

TEST(JsonCursor, StringsDecode) {
  struct Case {
    std::string_view text, decoded;
  } cases[] = {
      {R"("")", ""},
      {R"("plain ascii text longer than sixteen bytes")", "plain ascii text longer than sixteen bytes"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\"",
       "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
      {"\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    auto s = r.read_string();
    ASSERT_TRUE(s) << c.text << ": " << s.error().text();
    EXPECT_EQ(*s, c.decoded);
    // The closing quote is consumed as well.
    EXPECT_EQ(r.offset(), c.text.size());
  }
  // read_string_into replaces what the buffer held.
  std::string buffer = "old content";
  Reader r(R"("new")");
  ASSERT_TRUE(r.read_string_into(buffer));
  // The old text was longer than the new one, so leftover bytes would show.
  EXPECT_EQ(buffer, "new");
  // Not on a string: named as the wrong kind.
  Reader n("12");
  // The number is read before it is reported, hence column 2, as for wrong kinds in read_record.
  EXPECT_EQ(n.read_string().error().text(), "invalid type: integer `12`, expected a string at line 1 column 2");
}

}  // namespace
}  // namespace trovane::json
