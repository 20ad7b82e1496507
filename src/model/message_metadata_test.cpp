// Message metadata with its kept extra keys, source metadata and token usage: reading
// on both paths, counts, array forms, and the flatten rules of writing.
#include "model/message_metadata.hpp"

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

// Folds both outcomes of the value form into one string, so a refused write can be compared like
// any other text. A refusal gets the prefix "error: ", the same shape pretty() gives in these
// tests.
std::string value_text(const std::optional<MessageMetadata>& metadata) {
  auto value = MessageMetadata::to_value(metadata);
  return value ? dump(*value) : "error: " + value.error().message();
}

// Three states that are easy to confuse: metadata read from an empty object, metadata
// default-constructed in code, and no metadata at all. The first two write the same text but
// differ in extra, so a change to the null check in writing could break one of them and not the
// other.
TEST(MessageMetadataForms, EmptyDefaultAndAbsent) {
  auto empty = read_text<MessageMetadata>("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->source);
  EXPECT_FALSE(empty->model);
  EXPECT_FALSE(empty->usage);
  // A read leaves an empty object in extra even when no further key was present, and the value
  // path must agree with the text path on that.
  EXPECT_EQ(empty->extra, json::Value::object());
  EXPECT_EQ(*read_value<MessageMetadata>("{}"), *empty);

  MessageMetadata fallback;  // extra is null
  EXPECT_TRUE(fallback.extra.is_null());
  // Null extra and empty-object extra both count as no entries, so neither may show up as a key, a
  // null or an error in any written form.
  for (const MessageMetadata& m : {*empty, fallback}) {
    EXPECT_EQ(compact(m), "{}");
    EXPECT_EQ(pretty(m), "{}");
    EXPECT_EQ(value_text(m), "{}");
  }
  // Absence is told apart from emptiness: an absent record gives null, while a present one with
  // nothing set gives {}.
  EXPECT_EQ(value_text(std::nullopt), "null");
}

// Each row is read from text and from a JSON value, written in both orders, then read again from
// its own compact text. Together this pins what is kept, what is dropped and where each key lands.
TEST(MessageMetadataForms, ExtraKeysAreKeptAndWrittenAfterTheFields) {
  struct Row {
    const char* input;
    const char* written;  // compact: fields first, then the extras in byte order
    const char* value;    // value form: every key in byte order
  };
  const Row rows[] = {
      {R"({"source":null,"x":1})", R"({"x":1})", R"({"x":1})"},
      {R"({"zeta":1,"alpha":{"b":1,"a":2},"model":"m"})", R"({"model":"m","alpha":{"a":2,"b":1},"zeta":1})",
       R"({"alpha":{"a":2,"b":1},"model":"m","zeta":1})"},
      {R"({"x":1,"x":2})", R"({"x":2})", R"({"x":2})"},
      {R"({"Model":"m","cost":0.0})", R"({"Model":"m","cost":0.0})", R"({"Model":"m","cost":0.0})"},
      {R"({"\u0073ource":{"provider":"p","extra":1},"usage":{"total_tokens":3,"other":[1]}})",
       R"({"source":{"provider":"p"},"usage":{"total_tokens":3}})",
       R"({"source":{"provider":"p"},"usage":{"total_tokens":3}})"},
      {R"({"usage":{"output_tokens":2,"input_tokens":1},"source":{"original_role":"r","provider":"p","original_id":"i"}})",
       R"({"source":{"provider":"p","original_id":"i","original_role":"r"},"usage":{"input_tokens":1,"output_tokens":2}})",
       R"({"source":{"original_id":"i","original_role":"r","provider":"p"},"usage":{"input_tokens":1,"output_tokens":2}})"},
      {R"({"source":["codex",null,"developer"],"usage":[1,null,3]})",
       R"({"source":{"provider":"codex","original_role":"developer"},"usage":{"input_tokens":1,"total_tokens":3}})",
       R"({"source":{"original_role":"developer","provider":"codex"},"usage":{"input_tokens":1,"total_tokens":3}})"},
      {R"({"usage":{}})", R"({"usage":{}})", R"({"usage":{}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    auto from_text = read_text<MessageMetadata>(row.input);
    ASSERT_TRUE(from_text) << from_text.error().text();
    // The compact text follows declared field order, so provider comes before original_id; the
    // value form checked next sorts by key and puts original_id first.
    EXPECT_EQ(compact(*from_text), row.written);
    EXPECT_EQ(value_text(*from_text), row.value);
    auto from_value = read_value<MessageMetadata>(row.input);
    ASSERT_TRUE(from_value) << from_value.error().text();
    // Equality covers extra as well, so both reading paths must keep the same further keys with
    // the same values.
    EXPECT_EQ(*from_value, *from_text);
    // Whatever a read drops is already gone from the first result, so writing and reading again
    // must give an equal record.
    auto again = read_text<MessageMetadata>(compact(*from_text));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *from_text);
  }
  // Pretty output keeps the compact order, with model ahead of alpha although it sorts after it,
  // and indents nested extras by two more spaces for each level.
  auto sorted = read_text<MessageMetadata>(R"({"zeta":1,"alpha":{"b":1,"a":2},"model":"m"})");
  EXPECT_EQ(pretty(*sorted),
            "{\n  \"model\": \"m\",\n  \"alpha\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"zeta\": 1\n}");
}

TEST(MessageMetadataForms, FaultsFromText) {
  const Case cases[] = {
      {R"({"model":"a","model":"b"})", "duplicate field `model` at line 1 column 20"},
      {R"({"source":null,"source":{"provider":"p"}})", "duplicate field `source` at line 1 column 23"},
      {R"({"usage":null,"usage":null})", "duplicate field `usage` at line 1 column 21"},
      {R"({"model":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"([])", "invalid type: sequence, expected struct MessageMetadata at line 1 column 0"},
      {R"(null)", "invalid type: null, expected struct MessageMetadata at line 1 column 4"},
      {R"({"source":["codex"]})",
       "invalid length 1, expected struct SourceMetadata with 3 elements at line 1 column 19"},
      {R"({"source":[]})", "invalid length 0, expected struct SourceMetadata with 3 elements at line 1 column 12"},
      {R"({"source":{"original_id":"x"}})", "missing field `provider` at line 1 column 29"},
      {R"({"source":{"provider":null}})", "invalid type: null, expected a string at line 1 column 26"},
      {R"({"source":{"provider":"p","provider":"q"}})", "duplicate field `provider` at line 1 column 36"},
      {R"({"source":"codex"})",
       "invalid type: string \"codex\", expected struct SourceMetadata at line 1 column 17"},
      {R"({"usage":[1,2,3,4]})", "trailing characters at line 1 column 17"},
      {R"({"usage":[1,2,3,]})", "trailing comma at line 1 column 17"},
      {R"({"usage":[1,2]})", "invalid length 2, expected struct TokenUsage with 3 elements at line 1 column 14"},
      {R"({"usage":{"input_tokens":1,"input_tokens":1}})", "duplicate field `input_tokens` at line 1 column 41"},
      {R"({"usage":true})", "invalid type: boolean `true`, expected struct TokenUsage at line 1 column 13"},
      {R"({"x":[1,}] })", "expected value at line 1 column 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_error<MessageMetadata>(c.input), c.expected);
  }
  // Extras are held with the nesting budget: the object is level 1.
  auto nested = [](int levels) { return R"({"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}"; };
  EXPECT_EQ(text_error<MessageMetadata>(nested(126)), "ok");
  EXPECT_EQ(text_error<MessageMetadata>(nested(127)), "recursion limit exceeded at line 1 column 132");
}

// The value path words its faults without a position, and it differs from the text path where the
// whole value is known before the record is read.
TEST(MessageMetadataForms, FaultsFromValues) {
  // Surplus elements are reported by their total, 4, instead of as trailing characters. A repeated
  // model is accepted, because an object value holds one entry for a key and the record never sees
  // the second one.
  const Case cases[] = {
      {R"([])", "invalid type: sequence, expected struct MessageMetadata"},
      {R"(null)", "invalid type: null, expected struct MessageMetadata"},
      // Keys are taken in byte order: "model" before "usage".
      {R"({"usage":{"input_tokens":-1},"model":5})", "invalid type: integer `5`, expected a string"},
      {R"({"source":["codex"]})", "invalid length 1, expected struct SourceMetadata with 3 elements"},
      {R"({"source":["codex",null,null,null]})", "invalid length 4, expected fewer elements in array"},
      {R"({"usage":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"source":{"original_id":"x"}})", "missing field `provider`"},
      {R"({"source":5})", "invalid type: integer `5`, expected struct SourceMetadata"},
      {R"({"model":"a","model":"b"})", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_error<MessageMetadata>(c.input), c.expected);
  }
}

// A count must be a non-negative integer that fits 64 bits; both paths have to agree on what is
// refused and in which words.
TEST(TokenUsageForms, CountsOnBothPaths) {
  struct Row {
    const char* count;
    const char* fault;  // nullptr: accepted and written back unchanged; "" : absent
  };
  // The rows sit on both sides of the integer limits. 18446744073709551615 is the largest u64, and
  // one more is taken as floating point, so it fails as a wrong type. Likewise
  // -9223372036854775808 is still an integer, with a wrong value, while one less is a float. The
  // written form decides, not the amount: 2.0, 1e3 and -0 are floats and are refused.
  const Row rows[] = {
      {"0", nullptr},
      {"18446744073709551615", nullptr},
      {"null", ""},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u64"},
      {"2.0", "invalid type: floating point `2.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"-0", "invalid type: floating point `-0.0`, expected u64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"[]", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected u64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    std::string text = std::string(R"({"input_tokens":)") + row.count + "}";
    auto from_text = read_text<TokenUsage>(text);
    auto from_value = read_value<TokenUsage>(text);
    if (row.fault == nullptr) {
      ASSERT_TRUE(from_text) << from_text.error().text();
      ASSERT_TRUE(from_value) << from_value.error().text();
      // The text comes back byte for byte, which shows that the largest count passes through
      // without loss of precision.
      EXPECT_EQ(compact(*from_text), text);
      EXPECT_EQ(dump(from_value->to_value()), text);
    } else if (*row.fault == '\0') {
      // A null count reads as absent and is then left out, so it does not come back as null.
      ASSERT_TRUE(from_text);
      EXPECT_FALSE(from_text->input_tokens);
      EXPECT_EQ(compact(*from_text), "{}");
    } else {
      // Scalars stand at their last byte; arrays and objects just before them.
      bool bracket = row.count[0] == '[' || row.count[0] == '{';
      // The prefix {"input_tokens": is 16 bytes long, so a bracket is reported at the colon before
      // it. For a scalar the closing brace is taken off: with -1 the text has 19 bytes and the
      // fault stands at column 18.
      std::size_t column = bracket ? 16 : text.size() - 1;
      ASSERT_FALSE(from_text);
      EXPECT_EQ(from_text.error().text(), std::string(row.fault) + " at line 1 column " + std::to_string(column));
      ASSERT_FALSE(from_value);
      EXPECT_EQ(from_value.error().text(), row.fault);
    }
  }
  // Counts built in code as signed integers.
  EXPECT_EQ(TokenUsage::from_value(json::Value{{"total_tokens", 5}})->total_tokens, 5u);
  EXPECT_EQ(TokenUsage::from_value(json::Value{{"total_tokens", -5}}).error().text(),
            "invalid value: integer `-5`, expected u64");
  EXPECT_EQ(dump(TokenUsage::to_value(std::nullopt)), "null");
  EXPECT_EQ(dump(SourceMetadata::to_value(std::nullopt)), "null");
}

TEST(MessageMetadataForms, ExtraThatCannotBeFlattenedFailsBeforeWriting) {
  const std::pair<json::Value, const char*> rows[] = {
      {json::Value(true), "a boolean"}, {json::Value(5), "an integer"}, {json::Value(-5), "an integer"},
      {json::Value(0.5), "a float"},    {json::Value("s"), "a string"}, {json::Value::array({1}), "a sequence"},
  };
  for (const auto& [extra, kind] : rows) {
    SCOPED_TRACE(kind);
    MessageMetadata m;
    m.model = "m";
    m.extra = extra;
    std::string expected = std::string("can only flatten structs and maps (got ") + kind + ")";
    std::string out = "keep";
    auto written = m.serialize_compact(out);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), expected);
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(pretty(m), "error: " + expected);
    EXPECT_EQ(value_text(m), "error: " + expected);
  }
}

// Extra can be filled in code with names that a read would have sent to the fields, so writing has
// to filter them.
TEST(MessageMetadataForms, ExtraNamedLikeAFieldIsNotWritten) {
  MessageMetadata m;
  m.model = "m";
  // The names are reserved even when the field is empty: source and usage are unset here, yet
  // their extras are dropped too. Written out, a second "model" would fail the next read as a
  // duplicate field, and "source":1 as a wrong type.
  m.extra = json::Value{{"model", "other"}, {"source", 1}, {"usage", "u"}, {"phase", "final"}};
  EXPECT_EQ(compact(m), R"({"model":"m","phase":"final"})");
  EXPECT_EQ(pretty(m), "{\n  \"model\": \"m\",\n  \"phase\": \"final\"\n}");
  EXPECT_EQ(value_text(m), R"({"model":"m","phase":"final"})");
  auto back = read_text<MessageMetadata>(compact(m));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->model, "m");
  // The dropped entries are lost for good: the record read back keeps phase alone in extra.
  EXPECT_EQ(back->extra, (json::Value{{"phase", "final"}}));
}

}  // namespace
}  // namespace trovane
