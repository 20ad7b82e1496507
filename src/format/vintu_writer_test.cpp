// Message lines of the ".vintu" file against the writer's text of the same line built
// as one sorted JSON value; a line that cannot be written leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "format/testing/sample_session.hpp"
#include "format/vintu_file.hpp"

namespace trovane {
namespace {

// The whole line as a value: its object sorts the keys, and the writer writes them.
std::string line_from_value(const TrovaneMessage& m) {
  json::Value blocks = json::Value::array();
  for (const ContentBlock& block : m.content) blocks.push_back(block.to_value());
  json::Value line = json::Value::object();
  line["type"] = "message";
  line["turn_index"] = m.turn_index ? json::Value(std::uint64_t{*m.turn_index}) : json::Value(nullptr);
  line["timestamp"] = format_datetime(m.timestamp, Zone::PlusZero);
  line["role"] = std::string(role_name(m.role));
  line["parent_id"] = m.parent_id ? json::Value(*m.parent_id) : json::Value(nullptr);
  line["metadata"] = *MessageMetadata::to_value(m.metadata);
  line["id"] = m.id;
  line["content"] = json::Value::object();
  line["content"]["blocks"] = std::move(blocks);
  std::string out = "before\n";
  json::Writer(out).value(line);
  return out;
}

std::vector<TrovaneMessage> messages() {
  std::vector<TrovaneMessage> all = testing::sample_session().messages;
  TrovaneMessage m;
  m.id = std::string("id \"\x01\xE2\x80\xA8", 7);
  m.role = Role::Developer;
  m.timestamp = testing::at("1969-12-31T23:59:59.999999999Z");
  m.parent_id = "";
  m.turn_index = std::numeric_limits<std::uint32_t>::max();
  m.content = {ContentBlock::File{"/a\\b", std::nullopt}, ContentBlock::Image{"image/png", "iVBOR\n"},
               ContentBlock::ToolUse{"t", "n", json::Value(nullptr)}, ContentBlock::ToolResult{"t", "", true}};
  MessageMetadata metadata;
  metadata.model = "m";
  metadata.extra = json::Value::parse(R"({"a":1,"source":"hidden","zz":[{"y":1,"x":0.5}],"mode":"\u0000"})");
  m.metadata = metadata;
  all.push_back(m);
  m.role = Role::System;
  m.turn_index = 0;
  m.content.clear();
  m.metadata = MessageMetadata{};  // extra null: only the fields
  all.push_back(m);
  m.timestamp = testing::at("+262142-12-31T23:59:60.5Z");
  m.metadata = std::nullopt;
  m.parent_id = std::nullopt;
  m.turn_index = std::nullopt;
  all.push_back(m);
  return all;
}

TEST(VintuLines, MessageLinesAreTheSortedValueOfTheLine) {
  for (const TrovaneMessage& m : messages()) {
    std::string out = "before\n";
    auto written = format::append_message_line(out, m);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(out, line_from_value(m)) << m.id;
  }
}

TEST(VintuLines, MetadataThatCannotBeFlattenedLeavesTheBufferAsItWas) {
  TrovaneMessage m = testing::sample_session().messages.at(1);
  m.metadata->extra = json::Value::array();
  std::string out = "before\n";
  auto written = format::append_message_line(out, m);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "can only flatten structs and maps (got a sequence)");
  EXPECT_EQ(out, "before\n");
}

}  // namespace
}  // namespace trovane
