// Content blocks: the tag first when written, anywhere when read; the buffered read
// with its fault order and positions; the array form; the value form's key order.
#include "model/content_block.hpp"

#include <gtest/gtest.h>

#include "model/test_support.hpp"

namespace trovane {
namespace {

using model::testing::Case;
using model::testing::compact;
using model::testing::dump;
using model::testing::pretty;

// Pins the JSON behaviour of content blocks by comparing whole output strings and whole fault
// messages. Two read routes are driven side by side: read_list runs text through the list reader,
// and from_text_as_value parses the text first and hands the resulting value to from_value. The
// helpers list_error and value_error turn either result into one string, so that tables of input
// and expected text can cover successes and faults alike. The tests take the written forms first,
// then tolerant reading, then faults with and without positions.
const std::string kTags = "expected one of `text`, `thinking`, `tool_use`, `tool_result`, `image`, `file`";

// Reads a list and then asks the reader to finish, so a fault found after the closing bracket
// replaces blocks that were read without trouble.
json::Expected<std::vector<ContentBlock>> read_list(std::string_view text) {
  json::Reader reader(text);
  auto blocks = ContentBlock::deserialize_list(reader);
  if (!blocks) return blocks;
  if (auto rest = reader.finish(); !rest) return std::unexpected(rest.error());
  return blocks;
}

// Success becomes the plain word "ok", which lets a table hold accepted input, such as the empty
// list, next to refused input.
std::string list_error(std::string_view text) {
  auto blocks = read_list(text);
  return blocks ? std::string("ok") : blocks.error().text();
}

// A fault of the parse itself comes back through the same error channel as one from from_value, so
// table inputs have to be well-formed JSON if from_value is what they are meant to exercise.
json::Expected<ContentBlock> from_text_as_value(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return ContentBlock::from_value(std::move(*value));
}

std::string value_error(std::string_view text) {
  auto block = from_text_as_value(text);
  return block ? std::string("ok") : block.error().text();
}

// Wraps a single block in brackets so that it passes through deserialize_list. EXPECT is used
// because a gtest ASSERT cannot stand in a function that returns a value; after a failure the
// caller gets a default block, which is an empty Text, the variant's first alternative.
ContentBlock one(std::string_view text) {
  auto blocks = read_list("[" + std::string(text) + "]");
  EXPECT_TRUE(blocks) << text << ": " << blocks.error().text();
  if (!blocks || blocks->size() != 1) return {};
  return blocks->front();
}

TEST(ContentBlockForms, EveryVariantInEveryForm) {
  struct Row {
    ContentBlock block;
    const char* text;   // compact and, read back, the same block
    const char* value;  // the value form written out: keys in byte order
  };
  const Row rows[] = {
      {ContentBlock::Text{"hi"}, R"({"type":"text","text":"hi"})", R"({"text":"hi","type":"text"})"},
      {ContentBlock::Thinking{"hmm", "sig"}, R"({"type":"thinking","thinking":"hmm","signature":"sig"})",
       R"({"signature":"sig","thinking":"hmm","type":"thinking"})"},
      {ContentBlock::Thinking{"hmm", std::nullopt}, R"({"type":"thinking","thinking":"hmm"})",
       R"({"thinking":"hmm","type":"thinking"})"},
      {ContentBlock::ToolUse{"t1", "Bash", json::Value{{"cmd", "ls"}}},
       R"({"type":"tool_use","id":"t1","name":"Bash","input":{"cmd":"ls"}})",
       R"({"id":"t1","input":{"cmd":"ls"},"name":"Bash","type":"tool_use"})"},
      {ContentBlock::ToolUse{"t1", "Bash", std::nullopt}, R"({"type":"tool_use","id":"t1","name":"Bash"})",
       R"({"id":"t1","name":"Bash","type":"tool_use"})"},
      {ContentBlock::ToolResult{"t1", "out", false},
       R"({"type":"tool_result","tool_use_id":"t1","content":"out","is_error":false})",
       R"({"content":"out","is_error":false,"tool_use_id":"t1","type":"tool_result"})"},
      {ContentBlock::ToolResult{"t1", "out", std::nullopt},
       R"({"type":"tool_result","tool_use_id":"t1","content":"out"})",
       R"({"content":"out","tool_use_id":"t1","type":"tool_result"})"},
      {ContentBlock::Image{"image/png", "not base64!"},
       R"({"type":"image","mime_type":"image/png","data":"not base64!"})",
       R"({"data":"not base64!","mime_type":"image/png","type":"image"})"},
      {ContentBlock::Image{"", ""}, R"({"type":"image","mime_type":"","data":""})",
       R"({"data":"","mime_type":"","type":"image"})"},
      {ContentBlock::File{"/a.txt", "body"}, R"({"type":"file","path":"/a.txt","content":"body"})",
       R"({"content":"body","path":"/a.txt","type":"file"})"},
      {ContentBlock::File{"/a.txt", std::nullopt}, R"({"type":"file","path":"/a.txt"})",
       R"({"path":"/a.txt","type":"file"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(compact(row.block), row.text);
    EXPECT_EQ(dump(row.block.to_value()), row.value);
    EXPECT_EQ(one(row.text), row.block);
    auto from_value = ContentBlock::from_value(row.block.to_value());
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, row.block);
  }
  EXPECT_EQ(pretty(rows[3].block, 1),
            "{\n    \"type\": \"tool_use\",\n    \"id\": \"t1\",\n    \"name\": \"Bash\",\n"
            "    \"input\": {\n      \"cmd\": \"ls\"\n    }\n  }");
}

TEST(ContentBlockForms, TagMayStandAnywhereAndOtherKeysAreDropped) {
  const Case same[] = {
      {R"({"text":"a","type":"text"})", R"({"type":"text","text":"a"})"},
      {R"({"x":[1,{"y":2}],"text":"a","type":"text","signature":"s","input":{"k":1},"zz":null})",
       R"({"type":"text","text":"a"})"},
      {R"({"thinking":"t","type":"thinking","signature":"s"})",
       R"({"type":"thinking","thinking":"t","signature":"s"})"},
      {R"(["thinking","t",null])", R"({"type":"thinking","thinking":"t"})"},
      {R"(["text","a"])", R"({"type":"text","text":"a"})"},
      {R"(["tool_use","i","n",{"b":1,"a":2}])",
       R"({"type":"tool_use","id":"i","name":"n","input":{"a":2,"b":1}})"},
      // Null input reads as absent and is not written back.
      {R"({"type":"tool_use","id":"i","name":"n","input":null})", R"({"type":"tool_use","id":"i","name":"n"})"},
      {R"({"type":"tool_result","tool_use_id":"t","content":"c","is_error":null})",
       R"({"type":"tool_result","tool_use_id":"t","content":"c"})"},
  };
  for (const Case& c : same) {
    SCOPED_TRACE(c.input);
    ContentBlock block = one(c.input);
    EXPECT_EQ(compact(block), c.expected);
    auto from_value = from_text_as_value(c.input);
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, block);
  }
}

TEST(ContentBlockForms, ToolInputNullAndKeyOrder) {
  // An input that holds null can be built in code and is written as null, but reading it back
  // gives an absent input. This is the one block here that does not survive a round trip.
  ContentBlock with_null = ContentBlock::ToolUse{"i", "n", json::Value(nullptr)};
  EXPECT_EQ(compact(with_null), R"({"type":"tool_use","id":"i","name":"n","input":null})");
  EXPECT_EQ(dump(with_null.to_value()), R"({"id":"i","input":null,"name":"n","type":"tool_use"})");
  // The outer parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the commas inside the braces.
  EXPECT_EQ(one(compact(with_null)), (ContentBlock::ToolUse{"i", "n", std::nullopt}));

  // The input's own keys are given as b, a and come out sorted, while the numbers keep their form:
  // 2.0 does not shrink to 2, and -0.0 keeps its sign.
  ContentBlock ordered = one(R"({"type":"tool_use","id":"i","name":"n","input":{"b":1,"a":[2.0,-0.0]}})");
  EXPECT_EQ(compact(ordered), R"({"type":"tool_use","id":"i","name":"n","input":{"a":[2.0,-0.0],"b":1}})");
  EXPECT_EQ(dump(ordered.to_value()), R"({"id":"i","input":{"a":[2.0,-0.0],"b":1},"name":"n","type":"tool_use"})");
}

TEST(ContentBlockForms, FaultsFromTextAndWhereTheyStand) {
  const Case cases[] = {
      // Tag faults stand at the tag.
      {R"([{"type":"Text","text":"a"}])", "unknown variant `Text`, " + kTags + " at line 1 column 15"},
      {R"([{"type":"TEXT"}])", "unknown variant `TEXT`, " + kTags + " at line 1 column 15"},
      {R"([["Text","a"]])", "unknown variant `Text`, " + kTags + " at line 1 column 8"},
      {R"([{"type":1}])", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"([{"type":null}])", "invalid type: null, expected variant identifier at line 1 column 13"},
      {R"([{"type":"text","type":"text","text":"a"}])", "duplicate field `type` at line 1 column 22"},
      // A missing tag stands at the end of the block.
      {R"([{"text":"a"}])", "missing field `type` at line 1 column 13"},
      {R"([[]])", "missing field `type` at line 1 column 3"},
      // Faults of the variant's fields stand after the end of the enclosing list ...
      {R"([{"type":"text"}])", "missing field `text` at line 1 column 17"},
      {R"([{"type":"tool_use"}])", "missing field `id` at line 1 column 21"},
      {R"([{"type":"text","text":"a","text":"b"}])", "duplicate field `text` at line 1 column 39"},
      {R"([{"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"x"}]}])",
       "invalid type: sequence, expected a string at line 1 column 81"},
      {R"([{"type":"tool_result","tool_use_id":"t","content":"c","is_error":"no"}])",
       "invalid type: string \"no\", expected a boolean at line 1 column 72"},
      {R"([{"type":"text","text":5}])", "invalid type: integer `5`, expected a string at line 1 column 26"},
      // ... or after the ',' that follows the block and the white space after it.
      {R"([{"type":"text"}, {"type":"text","text":"b"}])", "missing field `text` at line 1 column 18"},
      {"[\n  {\n    \"type\": \"text\"\n  },\n  {\n    \"type\": \"text\",\n    \"text\": \"b\"\n  }\n]",
       "missing field `text` at line 5 column 2"},
      // Array form.
      {R"([["thinking","x"]])",
       "invalid length 1, expected struct variant ContentBlock::Thinking with 2 elements at line 1 column 18"},
      {R"([["text"]])",
       "invalid length 0, expected struct variant ContentBlock::Text with 1 element at line 1 column 10"},
      {R"([["text","a","b"]])", "invalid length 2, expected 1 element in sequence at line 1 column 18"},
      {R"([["tool_use","i","n",null,5]])",
       "invalid length 4, expected 3 elements in sequence at line 1 column 29"},
      // Neither an object nor an array.
      {R"(["x"])", "invalid type: string \"x\", expected internally tagged enum ContentBlock at line 1 column 4"},
      {R"([5])", "invalid type: integer `5`, expected internally tagged enum ContentBlock at line 1 column 2"},
      {R"([null])", "invalid type: null, expected internally tagged enum ContentBlock at line 1 column 5"},
      {R"([false])",
       "invalid type: boolean `false`, expected internally tagged enum ContentBlock at line 1 column 6"},
      // The list itself.
      {R"({"type":"text","text":"a"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([])", "ok"},
      {R"([{"type":"text","text":"a"},])", "trailing comma at line 1 column 29"},
      {R"([{"type":"text","text":"a"})", "EOF while parsing a list at line 1 column 27"},
      {R"([{"type":"text","text":"a")", "EOF while parsing an object at line 1 column 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(list_error(c.input), c.expected);
  }
}

TEST(ContentBlockForms, KeptEntriesAreReadWithTheNestingBudget) {
  // list (1) and block (2) leave 125 levels for the value of a kept entry.
  auto nested = [](int levels) {
    // The brackets sit under "zz", a key that a text block drops; its value is nevertheless read
    // in full and so uses up nesting levels.
    return R"([{"type":"text","text":"a","zz":)" + std::string(levels, '[') + std::string(levels, ']') + "}]";
  };
  // 125 levels plus the list and the block make 127, which is accepted; one more makes 128 and is
  // refused.
  EXPECT_EQ(list_error(nested(125)), "ok");
  std::string too_deep = nested(126);
  // The character before the first ']' is the innermost '['. Its index counts from 0 and columns
  // from 1, hence the + 1 below: the 32 characters before the nested value put the 126th bracket
  // at column 158.
  std::size_t last_open = too_deep.find(']') - 1;
  EXPECT_EQ(list_error(too_deep), "recursion limit exceeded at line 1 column " + std::to_string(last_open + 1));
}

TEST(ContentBlockForms, FaultsFromValuesHaveNoPosition) {
  const Case cases[] = {
      {R"({"type":"Text"})", "unknown variant `Text`, " + kTags},
      // The tag is judged before any field, though "text" sorts before "type".
      {R"({"text":5,"type":"nope"})", "unknown variant `nope`, " + kTags},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"text":"a"})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"tool_use","name":5,"id":6})", "invalid type: integer `6`, expected a string"},
      {R"({"type":"tool_use"})", "missing field `id`"},
      {R"(["text"])", "invalid length 0, expected struct variant ContentBlock::Text with 1 element"},
      {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["file","p",null,null,null])", "invalid length 4, expected 2 elements in sequence"},
      {R"("x")", "invalid type: string \"x\", expected internally tagged enum ContentBlock"},
      {R"(null)", "invalid type: null, expected internally tagged enum ContentBlock"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected internally tagged enum ContentBlock"},
      // Repeated keys were already reduced to their last value by the parse.
      {R"({"type":"text","type":"text","text":"a"})", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_error(c.input), c.expected);
  }
  EXPECT_EQ(*from_text_as_value(R"({"type":"text","text":"a","text":"b"})"),
            ContentBlock(ContentBlock::Text{"b"}));
}

}  // namespace
}  // namespace trovane
