/*
 * Cuts hand-built messages and compares the result by a short textual shape, so that each expected
 * cut can be read off the table. The first test takes single messages through the predicate, the
 * split and the piece ends, and checks that the three agree. The second runs whole sessions and
 * checks that messages without a cut pass through unchanged.
 */
#include "providers/common/tool_results.hpp"

#include <gtest/gtest.h>

namespace trovane {
namespace {

ContentBlock text(std::string t) {
  return ContentBlock::Text{std::move(t)};
}
ContentBlock call(std::string id) {
  return ContentBlock::ToolUse{std::move(id), "Bash", std::nullopt};
}
ContentBlock result(std::string id) {
  return ContentBlock::ToolResult{std::move(id), "out of " + id, std::nullopt};
}

// Fills the fields with values that differ from the defaults, so a field that is dropped or
// wrongly carried over shows up when messages are compared.
TrovaneMessage message(Role role, std::vector<ContentBlock> content) {
  TrovaneMessage m;
  m.id = "source";
  m.role = role;
  m.content = std::move(content);
  m.timestamp = DateTime{1714557600, 5};
  MessageMetadata metadata;
  metadata.model = "model-x";
  m.metadata = metadata;
  // The pieces do not get these two fields, but an uncut message must keep them; the whole-message
  // comparisons of the session test depend on their being set.
  m.parent_id = "parent";
  m.turn_index = 3;
  return m;
}

// "A:" or "T:" and the block kinds of a piece, "text", "call:<id>" or "result:<id>".
std::string shape(const TrovaneMessage& piece) {
  // Only the two roles a cut can produce have a letter; another role, such as the user messages of
  // the session test, shows as "?:".
  std::string out = piece.role == Role::Assistant ? "A:" : piece.role == Role::Tool ? "T:" : "?:";
  for (const ContentBlock& block : piece.content) {
    if (const auto* c = block.as<ContentBlock::ToolUse>()) {
      out += " call:" + c->id;
    } else if (const auto* r = block.as<ContentBlock::ToolResult>()) {
      out += " result:" + r->tool_use_id;
    } else {
      out += " text";
    }
  }
  return out;
}

TEST(ToolResultsCut, AnAssistantMessageIsCutAtEachRunOfOutputs) {
  struct Case {
    const char* name;
    TrovaneMessage message;
    std::vector<std::string> pieces;  // empty: written as it is
  };
  const std::vector<Case> cases = {
      {"a user message holding outputs is not cut", message(Role::User, {result("a"), text("t")}), {}},
      {"a tool message is not cut", message(Role::Tool, {result("a")}), {}},
      {"a reply without outputs is not cut", message(Role::Assistant, {text("t"), call("a")}), {}},
      {"a reply without blocks is not cut", message(Role::Assistant, {}), {}},
      {"calls and their outputs alternate",
       message(Role::Assistant,
               {text("t"), call("a"), result("a"), call("b"), call("c"), result("b"), result("c"), text("t")}),
       {"A: text call:a", "T: result:a", "A: call:b call:c", "T: result:b result:c", "A: text"}},
      {"outputs first", message(Role::Assistant, {result("x"), text("t")}), {"T: result:x", "A: text"}},
      {"outputs last", message(Role::Assistant, {call("a"), result("a")}), {"A: call:a", "T: result:a"}},
      {"nothing but outputs", message(Role::Assistant, {result("x"), result("y")}), {"T: result:x result:y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list of expected pieces stands for "not cut", so the predicate is checked from the
    // same column as the split.
    EXPECT_EQ(is_cut_at_tool_results(c.message), !c.pieces.empty());
    const std::vector<TrovaneMessage> pieces = split_at_tool_results(c.message);
    std::vector<std::string> shapes;
    // Collects the blocks of all pieces in order; joined together they must give the source
    // content again.
    std::vector<ContentBlock> rejoined;
    for (const TrovaneMessage& piece : pieces) {
      shapes.push_back(shape(piece));
      rejoined.insert(rejoined.end(), piece.content.begin(), piece.content.end());
      EXPECT_EQ(piece.id, c.message.id);
      EXPECT_EQ(piece.timestamp, c.message.timestamp);
      // The model and usage are the reply's; the outputs carry none.
      EXPECT_EQ(piece.metadata.has_value(), piece.role == Role::Assistant);
      if (piece.metadata) {
        EXPECT_EQ(piece.metadata, c.message.metadata);
      }
    }
    // For an uncut message both sides are empty, so this also checks that the split returned
    // nothing.
    EXPECT_EQ(shapes, c.pieces);
    // No block is lost, doubled or moved.
    if (!pieces.empty()) {
      EXPECT_EQ(rejoined, c.message.content);
    }

    // The piece ends agree with the pieces, piece after piece.
    if (!pieces.empty()) {
      // Walks the source blocks by piece ends alone, as a writer that avoids copying would. In the
      // alternating case the eight blocks end at 2, 3, 5, 7 and 8, which gives pieces of 2, 1, 2,
      // 2 and 1 blocks.
      std::size_t from = 0;
      for (const TrovaneMessage& piece : pieces) {
        const std::size_t end = tool_result_piece_end(c.message.content, from);
        EXPECT_EQ(end - from, piece.content.size());
        from = end;
      }
      // The last end must be the block count, or blocks after the last piece would go unnoticed.
      EXPECT_EQ(from, c.message.content.size());
    }
  }
}

TEST(ToolResultsCut, ASessionIsCutOnlyWhereARepliesHoldOutputs) {
  // The output already stands in a tool message of its own here, so there is nothing to cut
  // although a result block is present.
  const std::vector<TrovaneMessage> plain = {
      message(Role::User, {text("q")}), message(Role::Assistant, {call("a")}), message(Role::Tool, {result("a")})};
  EXPECT_FALSE(has_assistant_tool_results(plain));
  EXPECT_EQ(with_tool_results_split(plain), plain);

  // Adds one reply that needs the cut between messages that do not: five messages go in and seven
  // come out, because that reply turns into three.
  std::vector<TrovaneMessage> mixed = plain;
  mixed.push_back(message(Role::Assistant, {call("b"), result("b"), text("done")}));
  mixed.push_back(message(Role::User, {text("thanks")}));
  EXPECT_TRUE(has_assistant_tool_results(mixed));
  const std::vector<TrovaneMessage> split = with_tool_results_split(mixed);
  std::vector<std::string> shapes;
  for (const TrovaneMessage& m : split) shapes.push_back(shape(m));
  EXPECT_EQ(shapes, (std::vector<std::string>{"?: text", "A: call:a", "T: result:a", "A: call:b", "T: result:b",
                                              "A: text", "?: text"}));
  // The messages that are not cut come through whole, their parents and turns kept.
  EXPECT_EQ(split.front(), mixed.front());
  // The last message sits behind the cut reply, so this shows that the pieces were put in place
  // without disturbing what follows them.
  EXPECT_EQ(split.back(), mixed.back());
}

}  // namespace
}  // namespace trovane
