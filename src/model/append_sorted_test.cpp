// The value forms written straight from the records (append_sorted) against the
// writer's text of the values the records build: the same bytes for every shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/content_block.hpp"
#include "model/message_metadata.hpp"

namespace trovane {
namespace {

using Block = ContentBlock;

// Strings a record may hold: empty, every control byte, quotes and backslashes, the
// line separators a JSON text keeps as they are, text beyond ASCII, and long texts
// whose escapes fall on and across the writer's blocks and slices.
std::vector<std::string> odd_strings() {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  std::string dense;
  for (int k = 0; k < 300; ++k) dense += k % 3 ? "a\"" : "\\\n";
  std::string sparse;
  for (int k = 0; k < 700; ++k) sparse += k % 50 ? "word größe ✓ " : "tab\t\x01";
  return {"",
          "plain",
          controls,
          std::string("\0z\x7F", 3),
          "\"quoted\" C:\\dir / slash",
          "\xE2\x80\xA8 and \xE2\x80\xA9",
          "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80",
          dense,
          sparse};
}

// Any JSON a tool input or an extra entry may hold, floats and nesting included.
std::vector<json::Value> odd_values() {
  return {json::Value(nullptr),
          json::Value(true),
          json::Value(std::uint64_t{18446744073709551615u}),
          json::Value(std::int64_t{-42}),
          json::Value(-0.0),
          json::Value(1e300),
          json::Value(0.1),
          json::Value("s\x01\"\\\xE2\x80\xA8"),
          json::Value::array(),
          json::Value::object(),
          json::Value::parse(R"({"z":[1,{"b":2.5,"a":null}],"":{"\u0000":"x"},"A":"\u2028"})"),
          json::Value::parse(R"([[],[[]],{"k":[true,false,-1,1.5e-7]}])")};
}

std::string writer_text(const json::Value& value) {
  std::string out = "[0,";
  json::Writer(out).value(value);
  return out;
}

void expect_block(const Block& block) {
  const std::string want = writer_text(block.to_value());
  std::string got = "[0,";
  block.append_sorted(got);
  EXPECT_EQ(got, want);
}

TEST(AppendSorted, EveryBlockKindWithEveryOptionalFieldAndOddStrings) {
  const auto strings = odd_strings();
  for (const std::string& s : strings) {
    const std::string& other = strings[s.size() % strings.size()];
    expect_block(Block::Text{s});
    expect_block(Block::Thinking{s, std::nullopt});
    expect_block(Block::Thinking{s, other});
    expect_block(Block::ToolUse{s, other, std::nullopt});
    expect_block(Block::ToolUse{other, s, json::Value(nullptr)});
    expect_block(Block::ToolUse{s, s, json::Value(s)});
    expect_block(Block::ToolResult{s, other, std::nullopt});
    expect_block(Block::ToolResult{other, s, true});
    expect_block(Block::ToolResult{s, s, false});
    expect_block(Block::Image{s, other});
    expect_block(Block::File{s, std::nullopt});
    expect_block(Block::File{other, s});
  }
  for (const json::Value& input : odd_values()) expect_block(Block::ToolUse{"toolu_1", "Bash", input});
}

// The expected text (or error) against what append_sorted gives after earlier text:
// on a failure nothing may have been appended.
void expect_metadata(const std::optional<MessageMetadata>& metadata) {
  auto value = MessageMetadata::to_value(metadata);
  std::string got = "[0,";
  auto written = MessageMetadata::append_sorted(got, metadata);
  if (!value) {
    ASSERT_FALSE(written) << got;
    EXPECT_EQ(written.error().message(), value.error().message());
    EXPECT_EQ(got, "[0,");
    return;
  }
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(got, writer_text(*value));
}

// Keys that sort before, between and after the fields (source, model, usage), keys
// named like the fields (which the fields win over), and keys beyond ASCII or with
// bytes to escape.
json::Value extra_around_the_fields(const json::Value& entry) {
  json::Value extra = json::Value::object();
  for (const char* key : {"", "a", "mod", "model", "model\x01", "modem", "s", "source", "sourcf", "u", "usage",
                          "usage2", "zz", "\"q\"", "\xC3\xA9", "\x7F"}) {
    extra[key] = entry;
  }
  return extra;
}

TEST(AppendSorted, MetadataFieldsMergedWithExtraOfAnyJson) {
  const std::optional<SourceMetadata> sources[] = {std::nullopt,
                                                   SourceMetadata{"claude", std::nullopt, std::nullopt},
                                                   SourceMetadata{"p\"\n", "id-1", "assistant"}};
  const std::optional<std::string> models[] = {std::nullopt, "claude-sonnet-4-5", "\xE2\x80\xA8\\"};
  const std::optional<TokenUsage> usages[] = {
      std::nullopt, TokenUsage{}, TokenUsage{1, std::nullopt, std::numeric_limits<std::uint64_t>::max()},
      TokenUsage{0, 20, 30}};
  std::vector<json::Value> extras = {json::Value(nullptr), json::Value::object(),
                                     json::Value::parse(R"({"cost":0.0,"stop":"end_turn"})")};
  for (const json::Value& v : odd_values()) extras.push_back(extra_around_the_fields(v));

  expect_metadata(std::nullopt);
  for (const auto& source : sources) {
    for (const auto& model : models) {
      for (const auto& usage : usages) {
        for (const json::Value& extra : extras) expect_metadata(MessageMetadata{source, model, usage, extra});
      }
    }
  }
}

TEST(AppendSorted, MetadataWhoseExtraCannotBeFlattenedFailsAlike) {
  for (const json::Value& extra :
       {json::Value(true), json::Value(std::uint64_t{5}), json::Value(std::int64_t{-5}), json::Value(1.5),
        json::Value("text"), json::Value::array(), json::Value::binary({1, 2})}) {
    const MessageMetadata metadata{SourceMetadata{"claude", std::nullopt, std::nullopt}, "m", TokenUsage{}, extra};
    ASSERT_FALSE(MessageMetadata::to_value(metadata)) << extra.dump();
    expect_metadata(metadata);
  }
}

}  // namespace
}  // namespace trovane
