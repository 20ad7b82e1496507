#include "providers/opencode/part_join.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace trovane::opencode {
namespace {

TrovaneMessage message(std::string id, Role role = Role::User) {
  TrovaneMessage m;
  m.id = std::move(id);
  m.role = role;
  return m;
}

void add(PartJoin& join, std::size_t group, PartBlocks part) {
  join.add(group, std::span(&part, 1));
}

PartBlocks text_part(std::string text) {
  return PartBlocks{std::nullopt, ContentBlock::Text{std::move(text)}};
}

// The texts of each message left after finish(), as "id:text,text".
std::vector<std::string> shape(const std::vector<TrovaneMessage>& messages) {
  std::vector<std::string> out;
  for (const TrovaneMessage& m : messages) {
    std::string line = m.id + ":";
    for (const ContentBlock& block : m.content) {
      if (const auto* t = block.as<ContentBlock::Text>()) line += t->text + ",";
      if (const auto* c = block.as<ContentBlock::ToolUse>()) line += "call " + c->id + ",";
    }
    out.push_back(line);
  }
  return out;
}

// Parts go to the messages of their id in row order, whatever order the ids come in;
// ids that agree in the bytes a slot holds, or differ only in length, stay apart; a repeated
// id gives each of its messages every part under it (calls only to an assistant's);
// parts of no message are dropped and a message with no part is left out.
TEST(PartJoin, EachPartGoesToEveryMessageOfItsId) {
  const std::string head(32, 'h');  // as many bytes as a slot holds
  std::vector<TrovaneMessage> messages = {
      message("a"),
      message(head),
      message(head + "1"),
      message(head + "2"),
      message("dup", Role::User),
      message(""),
      message("dup", Role::Assistant),
      message("alone"),
      message(head.substr(1)),
  };
  PartJoin join(messages);
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"a", "a1"},         {head + "2", "h2"}, {head + "1", "h1"},    {head, "h0"},      {"dup", "d1"},
      {"a", "a2"},         {"", "e1"},         {"nobody", "lost"},    {head + "3", "x"}, {head.substr(2), "x"},
      {head + "2", "h2b"}, {"dup", "d2"},      {head.substr(1), "s"},
  };
  for (const auto& [id, text] : parts) {
    const std::size_t group = join.group(id);
    if (group == PartJoin::kNone) continue;
    add(join, group, text_part(text));
  }
  // A call goes to the assistant of the repeated id only.
  add(join, join.group("dup"), PartBlocks{ContentBlock::ToolUse{"c1", "bash", std::nullopt}, std::nullopt});
  EXPECT_EQ(join.group("nobody"), PartJoin::kNone);
  EXPECT_EQ(join.group(head + "3"), PartJoin::kNone);
  join.finish();
  EXPECT_EQ(shape(messages), (std::vector<std::string>{
                                 "a:a1,a2,",
                                 head + ":h0,",
                                 head + "1:h1,",
                                 head + "2:h2,h2b,",
                                 "dup:d1,d2,",
                                 ":e1,",
                                 "dup:d1,d2,call c1,",
                                 head.substr(1) + ":s,",
                             }));
}

// Thousands of ids of every length, many agreeing in long heads, in an order apart from
// the messages': each part lands where a plain map of the ids sends it.
TEST(PartJoin, ManyIdsGoWhereAMapOfThemSends) {
  std::vector<TrovaneMessage> messages;
  std::map<std::string, std::vector<std::size_t>> by_id;
  for (std::size_t i = 0; i < 5000; ++i) {
    std::string id =
        i % 7 == 0 ? std::string(40, 'p') + std::to_string(i) : "msg_" + std::to_string(i * 7919 % 100003);
    if (i % 97 == 0) id = "msg_" + std::to_string((i / 97) * 7919 % 100003);  // some repeat an earlier id
    by_id[id].push_back(messages.size());
    messages.push_back(message(id, i % 2 ? Role::Assistant : Role::User));
  }
  std::vector<std::vector<std::string>> expected(messages.size());
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t k = 0; k < 12000; ++k) {
    const std::size_t i = k * 4099 % 6000;  // past the last message now and then
    const std::string id = i < messages.size() ? messages[i].id : "msg_none_" + std::to_string(i);
    parts.emplace_back(id, std::to_string(k));
    if (const auto it = by_id.find(id); it != by_id.end()) {
      for (const std::size_t m : it->second) expected[m].push_back(std::to_string(k));
    }
  }

  // Looked up many at a time, as the reading does, and one at a time.
  PartJoin join(messages);
  std::vector<std::string_view> ids;
  for (const auto& part : parts) ids.push_back(part.first);
  std::vector<std::size_t> groups(ids.size());
  for (std::size_t start = 0; start < ids.size(); start += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, ids.size() - start);
    join.groups(std::span(ids).subspan(start, n), std::span(groups).subspan(start, n));
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    ASSERT_EQ(groups[k] == PartJoin::kNone, !by_id.contains(parts[k].first)) << parts[k].first;
    ASSERT_EQ(groups[k], join.group(parts[k].first)) << parts[k].first;
    if (groups[k] != PartJoin::kNone) add(join, groups[k], text_part(parts[k].second));
  }
  std::vector<std::string> want;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    if (expected[m].empty()) continue;
    std::string line = messages[m].id + ":";
    for (const std::string& text : expected[m]) line += text + ",";
    want.push_back(line);
  }
  join.finish();
  EXPECT_EQ(shape(messages), want);
  EXPECT_GT(want.size(), 4000u);
}

}  // namespace
}  // namespace trovane::opencode
