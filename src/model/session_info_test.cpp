// TrovaneMeta and SessionInfo in every form, and through them the rules all records
// share: key order, ignored keys, null versus missing, array forms, error positions.
#include "model/session_info.hpp"

#include <gtest/gtest.h>

#include "model/test_support.hpp"

namespace trovane {
namespace {

using model::testing::Case;
using model::testing::compact;
using model::testing::dump;
using model::testing::pretty;
using model::testing::read_text;
using model::testing::read_value;
using model::testing::text_error;
using model::testing::value_error;

// Feeds JSON literals to the text reader and the value reader of both records and compares the
// structs, the written text or the exact fault message. Many checks are tables of rows walked
// under SCOPED_TRACE, so that a failing row shows its input. Where a table of faults says "ok",
// the input is expected to read without one. kMeta holds the six required fields in declared
// order, and the good TrovaneMeta inputs in object form are built from it.
const char* const kMeta = R"({"version":"1.0","converted_from":"claude","converted_at":"2024-01-01T00:00:00Z",)"
                          R"("trovane_version":"0.1.4","source_session_id":"s1","source_provider":"claude"})";

// The struct that kMeta reads into. converted_by stays unset, so comparing with it also checks
// that a null or missing key leaves no value.
TrovaneMeta expected_meta() {
  TrovaneMeta m;
  m.version = "1.0";
  m.converted_from = "claude";
  m.converted_at = *parse_datetime("2024-01-01T00:00:00Z");
  m.trovane_version = "0.1.4";
  m.source_session_id = "s1";
  m.source_provider = "claude";
  return m;
}

// Five spellings of one SessionInfo have to give equal structs through both readers: declared
// order, another order, unknown keys in between, loose white space and the array form.
TEST(SessionInfoForms, KeysInAnyOrderWithIgnoredKeysOfAnyJson) {
  SessionInfo want;
  want.id = "s";
  want.title = "T";
  want.tags = std::vector<std::string>{"a", "b"};
  // The third input puts the unknown keys x, n and t around the known ones, with a nested object,
  // an escape, a number and a boolean as values. If skipping stopped too early or too late in one
  // of them, the next known key would be lost.
  const char* inputs[] = {
      R"({"id":"s","title":"T","tags":["a","b"]})",
      R"({"tags":["a","b"],"title":"T","id":"s"})",
      R"({"x":{"y":[1,{"z":null}],"w":"\u0041"},"tags":["a","b"],"id":"s","n":-1.5e3,"title":"T","t":true})",
      " {\n  \"title\" : \"T\" ,\n\t\"id\":\"s\",\r\n \"tags\": [ \"a\" , \"b\" ] } ",
      R"(["s","T",null,null,null,["a","b"]])",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto from_text = read_text<SessionInfo>(input);
    // Stops the test on a failed read, before the result is dereferenced below.
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, want);
    auto from_value = read_value<SessionInfo>(input);
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, want);
  }
}

// Columns count from 1 and name the last character taken. In {"id":5} the 5 is the seventh
// character, hence column 7. A repeated key is placed at its closing quote, before its value is
// looked at: column 14 in {"id":"a","id":"b"}. A map where a list belongs is refused before its
// brace is taken, so the tags row with {} names column 17, the colon. After a line break the
// column starts again.
TEST(SessionInfoForms, ReadingFaultsFromTextStandWhereTheReaderStood) {
  const Case cases[] = {
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"title":"t"} )", "missing field `id` at line 1 column 13"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      // White space after a repeated key is passed before the fault is placed.
      {R"({"id":"a","id" :"b"})", "duplicate field `id` at line 1 column 15"},
      // Missing keys are checked only once the object ended; null counts as given.
      {R"({"title":null,"title":"x"})", "duplicate field `title` at line 1 column 21"},
      {R"({"id":"a","tags":null,"tags":[]})", "duplicate field `tags` at line 1 column 28"},
      {R"({"id":"a","tags":[5]})", "invalid type: integer `5`, expected a string at line 1 column 19"},
      {R"({"id":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 20"},
      {R"({"id":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 17"},
      {R"({"id":"a","created_at":"2024-02-30T00:00:00Z"})", "input is out of range at line 1 column 45"},
      {R"({"id":"a","created_at":5})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 24"},
      {R"({"id":"a","title":nul})", "expected ident at line 1 column 22"},
      {R"("x")", "invalid type: string \"x\", expected struct SessionInfo at line 1 column 3"},
      {R"(5)", "invalid type: integer `5`, expected struct SessionInfo at line 1 column 1"},
      {R"(null)", "invalid type: null, expected struct SessionInfo at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":"a","x":[1,{"y":}]})", "expected value at line 1 column 23"},
      {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      // Array form: one element per field, optional ones included.
      {R"([])", "invalid length 0, expected struct SessionInfo with 6 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct SessionInfo with 6 elements at line 1 column 5"},
      {R"(["a",null,null,null,null])",
       "invalid length 5, expected struct SessionInfo with 6 elements at line 1 column 25"},
      {R"(["a",null,null,null,null,null,1])", "trailing characters at line 1 column 31"},
      {R"(["a",null,null,null,null,null,])", "trailing comma at line 1 column 31"},
      {R"([null,null,null,null,null,null])", "invalid type: null, expected a string at line 1 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The whole message is compared, so a change of wording fails here as surely as a change of
    // position.
    EXPECT_EQ(text_error<SessionInfo>(c.input), c.expected);
  }
}

// A parsed value has its keys sorted, which changes the fault that is met first: in
// {"title":5,"id":6} the id is read before the title, so the 6 is reported. Arrays have two
// different length faults: one that is too short names the six elements wanted, one that is too
// long gives its own count and asks for fewer.
TEST(SessionInfoForms, ReadingFaultsFromValuesHaveNoPositionAndFollowKeyOrder) {
  const Case cases[] = {
      // From text the first fault in the document wins; from a value the key that sorts first.
      {R"({"title":5,"id":6})", "invalid type: integer `6`, expected a string"},
      {R"({"tags":[1],"created_at":"x"})", "input contains invalid characters"},
      {R"({})", "missing field `id`"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct SessionInfo with 6 elements"},
      {R"(["a",null,null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"(["a",null,null,null,null,null,null,null])", "invalid length 8, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct SessionInfo"},
      {R"(null)", "invalid type: null, expected struct SessionInfo"},
      {R"("s")", "invalid type: string \"s\", expected struct SessionInfo"},
      {R"({"id":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"id":"a","tags":[1.5]})", "invalid type: floating point `1.5`, expected a string"},
      // A key repeated in text keeps its last value once parsed into a value.
      {R"({"id":"a","id":"b"})", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_error<SessionInfo>(c.input), c.expected);
  }
  // The input of the first row again, now from text: title comes first in the document, so the
  // fault is its 5, at column 10.
  EXPECT_EQ(text_error<SessionInfo>(R"({"title":5,"id":6})"),
            "invalid type: integer `5`, expected a string at line 1 column 10");
  // The "ok" above shows only that the repeated key is accepted; this shows which of the two
  // values stays.
  EXPECT_EQ(read_value<SessionInfo>(R"({"id":"a","id":"b"})")->id, "b");
}

// An empty list is not the same as no list: [] is kept and written back as [], while null and a
// missing key both become nullopt and are left out when written. The array row shows that the same
// holds for an element in the sixth place.
TEST(SessionInfoForms, OptionalFieldsNullMissingAndEmpty) {
  struct TagCase {
    const char* input;
    std::optional<std::vector<std::string>> tags;
    const char* written;
  };
  const TagCase cases[] = {
      {R"({"id":"a"})", std::nullopt, R"({"id":"a"})"},
      {R"({"id":"a","tags":null})", std::nullopt, R"({"id":"a"})"},
      {R"({"id":"a","tags":[]})", std::vector<std::string>{}, R"({"id":"a","tags":[]})"},
      {R"(["a",null,null,null,null,[]])", std::vector<std::string>{}, R"({"id":"a","tags":[]})"},
      {R"({"id":"a","title":null,"project_dir":null,"created_at":null,"last_active_at":null})", std::nullopt,
       R"({"id":"a"})"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Both readers go through the same checks, so a difference between them in treating null fails
    // here.
    for (auto info : {read_text<SessionInfo>(c.input), read_value<SessionInfo>(c.input)}) {
      ASSERT_TRUE(info) << info.error().text();
      EXPECT_EQ(info->tags, c.tags);
      EXPECT_FALSE(info->title);
      EXPECT_FALSE(info->created_at);
      EXPECT_EQ(compact(*info), c.written);
    }
  }
  SessionInfo only_id;
  only_id.id = "a";
  // The value form leaves an unset field out too, instead of holding a null for it.
  EXPECT_EQ(dump(only_id.to_value()), R"({"id":"a"})");
}

// With all six fields set, the text follows the schema, id first and tags last, while the value
// form is sorted, so created_at leads and title ends it. The half second in last_active_at is
// written with three digits, as .500.
TEST(SessionInfoForms, WrittenInDeclaredOrderAsTextAndSortedAsValue) {
  SessionInfo info;
  info.id = "s";
  info.title = "T";
  info.project_dir = "/p";
  info.created_at = *parse_datetime("2024-03-05T07:08:09Z");
  info.last_active_at = *parse_datetime("2024-03-05T07:08:10.5Z");
  info.tags = std::vector<std::string>{"x"};
  EXPECT_EQ(compact(info), R"({"id":"s","title":"T","project_dir":"/p","created_at":"2024-03-05T07:08:09Z",)"
                           R"("last_active_at":"2024-03-05T07:08:10.500Z","tags":["x"]})");
  EXPECT_EQ(dump(info.to_value()),
            R"({"created_at":"2024-03-05T07:08:09Z","id":"s","last_active_at":"2024-03-05T07:08:10.500Z",)"
            R"("project_dir":"/p","tags":["x"],"title":"T"})");
  EXPECT_EQ(pretty(info),
            "{\n  \"id\": \"s\",\n  \"title\": \"T\",\n  \"project_dir\": \"/p\",\n"
            "  \"created_at\": \"2024-03-05T07:08:09Z\",\n  \"last_active_at\": \"2024-03-05T07:08:10.500Z\",\n"
            "  \"tags\": [\n    \"x\"\n  ]\n}");
  // An empty list stays on one line as [] even in the indented form. The four fields reset next
  // must leave neither a line nor a spare comma behind.
  info.tags = std::vector<std::string>{};
  info.title.reset();
  info.project_dir.reset();
  info.created_at.reset();
  info.last_active_at.reset();
  EXPECT_EQ(pretty(info), "{\n  \"id\": \"s\",\n  \"tags\": []\n}");

  SessionInfo escaped;
  // Mixes characters that need escaping with some that do not: the quote, the backslash, the tab
  // and the control character 1 come out escaped, while the two UTF-8 bytes of the accented letter
  // and the slash are written as they are.
  escaped.id = "a\"b\\c\td\x01\xC3\xA9/";
  EXPECT_EQ(compact(escaped), "{\"id\":\"a\\\"b\\\\c\\td\\u0001\xC3\xA9/\"}");
  auto back = read_text<SessionInfo>(compact(escaped));
  ASSERT_TRUE(back);
  // Reading the escaped text back has to restore the same characters, so the escapes are checked
  // in both directions.
  EXPECT_EQ(*back, escaped);
}

// Reading accepts a space or a small t between date and time, and utc in place of Z. Writing moves
// the time to UTC: 07:08:09.5 at +08:00 becomes 23:08:09.500 of the day before, and 07:08:09.12 at
// -00:30 becomes 07:38:09.120. Fractions come out with three, six or nine digits, the fewest that
// hold the value, and a leap second keeps its 60.
TEST(SessionInfoForms, DateTimesAreReadRelaxedAndWrittenInUtc) {
  const Case cases[] = {
      {"2024-03-05 07:08:09.5+08:00", "2024-03-04T23:08:09.500Z"},
      {"2024-03-05T07:08:09Z", "2024-03-05T07:08:09Z"},
      {"2024-03-05t07:08:09.123456789utc", "2024-03-05T07:08:09.123456789Z"},
      {"2024-03-05T07:08:09.12-00:30", "2024-03-05T07:38:09.120Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2016-12-31T23:59:60.25Z", "2016-12-31T23:59:60.250Z"},
      {"2024-03-05T07:08:09.000001Z", "2024-03-05T07:08:09.000001Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = R"({"id":"a","created_at":")" + c.input + "\"}";
    auto info = read_text<SessionInfo>(text);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(compact(*info), R"({"id":"a","created_at":")" + c.expected + "\"}");
    // The written form must read back as the same moment, so no digits of the fraction may be lost
    // on the way.
    auto again = read_text<SessionInfo>(compact(*info));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *info);
  }
  const Case failures[] = {
      {"2024-02-30T00:00:00Z", "input is out of range"},
      {"2024-03-05T07:08:09", "premature end of input"},
      {"2024-03-05T07:08:09Z x", "trailing input"},
      {"2024-03-05T07:08:09+24:00", "input is out of range"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.input);
    std::string text = R"({"id":"a","created_at":")" + c.input + "\"}";
    // The text ends in a quote and a brace. Counted from 1, the brace stands at column size and
    // the quote at size - 1, which is where a bad date is reported, whatever its length.
    std::size_t closing_quote = text.size() - 1;
    EXPECT_EQ(text_error<SessionInfo>(text), c.expected + " at line 1 column " + std::to_string(closing_quote));
    EXPECT_EQ(value_error<SessionInfo>(text), c.expected);
  }
}

// Runs the good forms first: six keys, then converted_by as null, then as a name. The fault tables
// for text and for values follow, and a date with an offset comes last.
TEST(TrovaneMetaForms, RequiredAndOptionalFields) {
  const std::string six = kMeta;
  auto meta = read_text<TrovaneMeta>(six);
  ASSERT_TRUE(meta) << meta.error().text();
  EXPECT_EQ(*meta, expected_meta());
  // This can match byte for byte because kMeta has its keys in declared order, no spaces and a
  // date already in UTC.
  EXPECT_EQ(compact(*meta), six);

  // Cuts off the closing brace to append a seventh key; with_by below is made the same way.
  std::string with_null_by = six.substr(0, six.size() - 1) + R"(,"converted_by":null})";
  EXPECT_EQ(*read_text<TrovaneMeta>(with_null_by), expected_meta());
  EXPECT_EQ(*read_value<TrovaneMeta>(with_null_by), expected_meta());

  std::string with_by = six.substr(0, six.size() - 1) + R"(,"converted_by":"trovane-cli"})";
  auto full = read_text<TrovaneMeta>(with_by);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->converted_by, "trovane-cli");
  EXPECT_EQ(compact(*full), with_by);
  EXPECT_EQ(dump(full->to_value()),
            R"({"converted_at":"2024-01-01T00:00:00Z","converted_by":"trovane-cli","converted_from":"claude",)"
            R"("source_provider":"claude","source_session_id":"s1","trovane_version":"0.1.4","version":"1.0"})");

  // Where several keys are missing, the one declared first is named: the second row lacks version
  // and source_provider and reports version. A null converted_at is a type fault, not a missing
  // key. The repeated converted_by is reported although the required keys are missing as well,
  // since it is met during the reading and they are checked at the end.
  const Case cases[] = {
      {R"({"version":"1.0","converted_from":"claude","trovane_version":"0.1.4","source_session_id":"s1","source_provider":"claude"})",
       "missing field `converted_at` at line 1 column 121"},
      {R"({"converted_from":"claude","converted_at":"2024-01-01T00:00:00Z","trovane_version":"0.1.4","source_session_id":"s1"})",
       "missing field `version` at line 1 column 116"},
      {R"({"version":"1.0","converted_from":"claude","converted_at":null})",
       "invalid type: null, expected an RFC 3339 formatted date and time string at line 1 column 62"},
      {R"(["1.0","claude","2024-01-01T00:00:00Z","0.1.4","s1","claude"])",
       "invalid length 6, expected struct TrovaneMeta with 7 elements at line 1 column 61"},
      {R"(["1.0","claude","2024-01-01T00:00:00Z","0.1.4","s1","claude",null])", "ok"},
      {R"({"converted_by":null,"converted_by":"x"})", "duplicate field `converted_by` at line 1 column 35"},
      {R"([])", "invalid length 0, expected struct TrovaneMeta with 7 elements at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_error<TrovaneMeta>(c.input), c.expected);
  }
  auto arr = read_text<TrovaneMeta>(R"(["1.0","claude","2024-01-01T00:00:00Z","0.1.4","s1","claude",null])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, expected_meta());

  // Type faults follow the sorted keys, so converted_at is refused before version. Missing keys
  // follow the declared order: with only version given, converted_from is named, although
  // converted_at sorts before it.
  const Case value_cases[] = {
      {R"({"version":1,"converted_at":2})",
       "invalid type: integer `2`, expected an RFC 3339 formatted date and time string"},
      {R"({"version":"1.0"})", "missing field `converted_from`"},
      {R"(["1.0","claude","2024-01-01T00:00:00Z","0.1.4","s1","claude"])",
       "invalid length 6, expected struct TrovaneMeta with 7 elements"},
      {R"(["1.0","claude","2024-01-01T00:00:00Z","0.1.4","s1","claude",null,null])",
       "invalid length 8, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct TrovaneMeta"},
  };
  for (const Case& c : value_cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_error<TrovaneMeta>(c.input), c.expected);
  }

  std::string offset = six;
  // The 20 is the length of the date being replaced. Eight o'clock at +08:00 is midnight UTC, the
  // same moment, so the written text has to equal the original again.
  offset.replace(offset.find("2024-01-01T00:00:00Z"), 20, "2024-01-01T08:00:00+08:00");
  auto converted = read_text<TrovaneMeta>(offset);
  ASSERT_TRUE(converted);
  EXPECT_EQ(compact(*converted), six);
}

}  // namespace
}  // namespace trovane
