/*
 * Feeds hand-built messages to the two helpers and checks which text becomes a session's title and
 * which block texts are collected. The small builders below supply both the table of message lists
 * and the single calls, so no file or store is involved. The block test also compares addresses,
 * because the collected texts must point into the caller's own blocks.
 */
#include "providers/common/message_text.hpp"

#include <gtest/gtest.h>

namespace trovane {
namespace {

TrovaneMessage message(Role role, std::vector<ContentBlock> content) {
  TrovaneMessage m;
  m.id = "m";
  m.role = role;
  m.content = std::move(content);
  return m;
}

ContentBlock text(std::string t) {
  return ContentBlock::Text{std::move(t)};
}
ContentBlock image() {
  return ContentBlock::Image{"image/png", "AAAA"};
}

TEST(FirstUserText, TitleWinsEvenWhenEmpty) {
  std::vector<TrovaneMessage> messages{message(Role::User, {text("hello")})};
  EXPECT_EQ(first_user_text(std::string("My title"), messages), "My title");
  // An empty title is still a title: the optional holds a value, so "hello" does not replace it.
  EXPECT_EQ(first_user_text(std::string(), messages), "");
}

TEST(FirstUserText, LooksOnlyAtTheFirstUserMessage) {
  struct Case {
    const char* name;
    std::vector<TrovaneMessage> messages;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no messages", {}, std::nullopt},
      {"no user message",
       {message(Role::System, {text("sys")}), message(Role::Assistant, {text("a")}),
        message(Role::Tool, {text("t")}), message(Role::Developer, {text("d")})},
       std::nullopt},
      {"first text block of the first user message, unchanged",
       {message(Role::System, {text("sys")}), message(Role::User, {image(), text("  first \n"), text("second")}),
        message(Role::User, {text("later")})},
       std::string("  first \n")},
      {"first user message without text: later ones are not consulted",
       {message(Role::User, {image()}), message(Role::User, {text("later")})},
       std::nullopt},
      {"an empty text block still counts", {message(Role::User, {text(""), text("x")})}, std::string("")},
  };
  // Passing nullopt as the title makes each case reach the walk over the messages, which a given
  // title would skip.
  for (const Case& c : cases) {
    EXPECT_EQ(first_user_text(std::nullopt, c.messages), c.expected) << c.name;
  }
}

TEST(TextBlockTexts, KeepsTextBlocksInOrderAndViewsIntoThem) {
  // The blocks need a name here: the returned views point into them and would dangle if the vector
  // were a temporary.
  std::vector<ContentBlock> blocks{
      text("a"),
      ContentBlock::Thinking{"hmm", std::nullopt},
      ContentBlock::ToolUse{"toolu_1", "Bash", std::nullopt},
      ContentBlock::ToolResult{"toolu_1", "out", true},
      text(""),
      image(),
      ContentBlock::File{"/x", std::string("c")},
      text("b"),
  };
  // Of the eight blocks only those at 0, 4 and 7 are text; the tool result's "out" is not
  // collected.
  std::vector<std::string_view> texts = text_block_texts(blocks);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "a");
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], "b");
  // Views, not copies: they point into the blocks themselves.
  EXPECT_EQ(texts[2].data(), blocks[7].as<ContentBlock::Text>()->text.data());
  EXPECT_TRUE(text_block_texts({image()}).empty());
  EXPECT_TRUE(text_block_texts({}).empty());
}

}  // namespace
}  // namespace trovane
