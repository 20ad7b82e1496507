// Message lines of the ".vintu" file against the writer's text of the same line built
// as one sorted JSON value; a line that cannot be written leaves nothing behind; whole
// files of many blocks, and files that stop growing part way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "format/testing/files.hpp"
#include "format/testing/sample_session.hpp"
#include "format/vintu_file.hpp"
#include "platform/testing/temp_dir.hpp"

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

// About `mib` mebibytes of messages (several blocks), numbered so that a block
// written out of order or twice shows.
TrovaneSession big_session(std::size_t mib) {
  TrovaneSession s = testing::sample_session();
  const std::vector<TrovaneMessage> sample = s.messages;
  std::string text;
  for (int k = 0; text.size() < 9000; ++k) text += "line \"" + std::to_string(k) + "\"\tC:\\dir\n";
  for (std::size_t i = 0; i * 9000 < mib << 20; ++i) {
    TrovaneMessage m = sample[i % sample.size()];
    m.id = "n" + std::to_string(i);
    m.content.push_back(ContentBlock::Text{text});
    s.messages.push_back(std::move(m));
  }
  return s;
}

// The file's text built line by line in one buffer.
std::string whole_text(const TrovaneSession& s) {
  std::string out;
  format::append_meta_line(out, s);
  out += '\n';
  for (const TrovaneMessage& m : s.messages) {
    EXPECT_TRUE(format::append_message_line(out, m));
    out += '\n';
  }
  return out;
}

TEST(VintuFile, ManyBlocksComeOutInOrderAsOneText) {
  testing::TempDir dir;
  for (std::size_t mib : {0, 1, 5}) {
    const TrovaneSession s = big_session(mib);
    const auto path = dir.path() / "out.vintu";
    auto written = format::write_vintu_file(path, "out.vintu", s);
    ASSERT_TRUE(written) << written.error().render();
    EXPECT_EQ(testing::read_file(path), whole_text(s)) << mib << " MiB";
    EXPECT_EQ(testing::names_in(dir.path()), (std::set<std::string>{"out.vintu"}));
  }
}

// The file may not grow beyond a limit: before the first block, inside a later one, or
// only at the last one. The system's error comes back, and the earlier file stays.
TEST(VintuFile, AFileThatStopsGrowingFailsWithTheSystemsErrorAndKeepsTheEarlierFile) {
  testing::TempDir dir;
  const auto path = dir.path() / "out.vintu";
  testing::write_file(path, "earlier");
  const TrovaneSession s = big_session(5);
  const std::size_t size = whole_text(s).size();
  for (std::size_t limit : {std::size_t{0}, std::size_t{3} << 19, size - 10}) {
    Result<void> written;
    {
      testing::FileSizeLimit stop(limit);
      written = format::write_vintu_file(path, "out.vintu", s);
    }
    ASSERT_FALSE(written) << limit;
    EXPECT_EQ(written.error(), Error::from_os(EFBIG)) << written.error().render();
    EXPECT_EQ(testing::read_file(path), "earlier") << limit;
    EXPECT_EQ(testing::names_in(dir.path()), (std::set<std::string>{"out.vintu"})) << limit;
  }
}

// A line that cannot be written after blocks went to the file fails the file with the
// line's error; when a block before it failed to be written, that failure comes first.
TEST(VintuFile, ALineThatCannotBeWrittenFailsTheFileAfterEarlierBlocks) {
  testing::TempDir dir;
  const auto path = dir.path() / "out.vintu";
  testing::write_file(path, "earlier");
  TrovaneSession s = big_session(3);
  TrovaneMessage bad = s.messages.at(1);
  bad.metadata->extra = json::Value(true);
  s.messages.push_back(bad);

  auto written = format::write_vintu_file(path, "out.vintu", s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "can only flatten structs and maps (got a boolean)");
  EXPECT_EQ(testing::read_file(path), "earlier");

  {
    testing::FileSizeLimit stop(std::size_t{1} << 20);
    written = format::write_vintu_file(path, "out.vintu", s);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Error::from_os(EFBIG)) << written.error().render();
  EXPECT_EQ(testing::read_file(path), "earlier");
  EXPECT_EQ(testing::names_in(dir.path()), (std::set<std::string>{"out.vintu"}));
}

}  // namespace
}  // namespace trovane
