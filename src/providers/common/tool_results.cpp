// Cutting tool outputs out of assistant messages, for the writers of agents that keep
// each output in a message of its own.
#include "providers/common/tool_results.hpp"

namespace trovane {

namespace {

bool is_result(const ContentBlock& block) {
  return block.as<ContentBlock::ToolResult>() != nullptr;
}

bool has_tool_results(const std::vector<ContentBlock>& blocks) {
  for (const ContentBlock& block : blocks) {
    if (is_result(block)) return true;
  }
  return false;
}

}  // namespace

// The role is tested first, so a user or tool message that holds results stays whole whatever its
// blocks are.
bool is_cut_at_tool_results(const TrovaneMessage& message) {
  return message.role == Role::Assistant && has_tool_results(message.content);
}

// `from` must be a valid index, since that block is read before any bound is checked. The end is
// exclusive and at least from + 1, so a loop that continues there always advances. For text, call,
// result, result it gives 2 from 0 and 4 from 2.
std::size_t tool_result_piece_end(const std::vector<ContentBlock>& blocks, std::size_t from) {
  const bool results = is_result(blocks[from]);
  std::size_t end = from + 1;
  while (end < blocks.size() && is_result(blocks[end]) == results) ++end;
  return end;
}

std::vector<TrovaneMessage> split_at_tool_results(const TrovaneMessage& message) {
  std::vector<TrovaneMessage> pieces;
  if (!is_cut_at_tool_results(message)) return pieces;
  const std::vector<ContentBlock>& blocks = message.content;
  for (std::size_t from = 0, end = 0; from < blocks.size(); from = end) {
    end = tool_result_piece_end(blocks, from);
    // The reference is filled before the next emplace_back, which may move the vector's storage.
    TrovaneMessage& piece = pieces.emplace_back();
    // The pieces of one message share its id, so the id alone does not tell them apart; parent and
    // turn are not carried over.
    piece.id = message.id;
    piece.role = is_result(blocks[from]) ? Role::Tool : Role::Assistant;
    piece.timestamp = message.timestamp;
    // The model and usage belong to the reply, not to the tool's output.
    if (piece.role == Role::Assistant) piece.metadata = message.metadata;
    piece.content.assign(blocks.begin() + static_cast<std::ptrdiff_t>(from),
                         blocks.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return pieces;
}

bool has_assistant_tool_results(const std::vector<TrovaneMessage>& messages) {
  for (const TrovaneMessage& message : messages) {
    if (is_cut_at_tool_results(message)) return true;
  }
  return false;
}

std::vector<TrovaneMessage> with_tool_results_split(const std::vector<TrovaneMessage>& messages) {
  std::vector<TrovaneMessage> out;
  out.reserve(messages.size());
  for (const TrovaneMessage& message : messages) {
    std::vector<TrovaneMessage> pieces = split_at_tool_results(message);
    // Empty can only mean "not cut" here, as a message that is cut has at least one block and so
    // one piece.
    if (pieces.empty()) {
      out.push_back(message);
    } else {
      for (TrovaneMessage& piece : pieces) out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace trovane
