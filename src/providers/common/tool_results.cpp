// Cutting tool outputs out of assistant messages, for the writers of agents that keep
// each output in a message of its own.
#include "providers/common/tool_results.hpp"

namespace trovane {

namespace {

bool has_tool_results(const std::vector<ContentBlock>& blocks) {
  for (const ContentBlock& block : blocks) {
    if (block.as<ContentBlock::ToolResult>()) return true;
  }
  return false;
}

}  // namespace

std::vector<TrovaneMessage> split_at_tool_results(const TrovaneMessage& message) {
  std::vector<TrovaneMessage> pieces;
  if (message.role != Role::Assistant || !has_tool_results(message.content)) return pieces;
  auto piece_for = [&](Role role) -> TrovaneMessage& {
    if (pieces.empty() || pieces.back().role != role) {
      TrovaneMessage piece;
      piece.id = message.id;
      piece.role = role;
      piece.timestamp = message.timestamp;
      // The model and usage belong to the reply, not to the tool's output.
      if (role == Role::Assistant) piece.metadata = message.metadata;
      pieces.push_back(std::move(piece));
    }
    return pieces.back();
  };
  for (const ContentBlock& block : message.content) {
    piece_for(block.as<ContentBlock::ToolResult>() ? Role::Tool : Role::Assistant).content.push_back(block);
  }
  return pieces;
}

bool has_assistant_tool_results(const std::vector<TrovaneMessage>& messages) {
  for (const TrovaneMessage& message : messages) {
    if (message.role == Role::Assistant && has_tool_results(message.content)) return true;
  }
  return false;
}

std::vector<TrovaneMessage> with_tool_results_split(const std::vector<TrovaneMessage>& messages) {
  std::vector<TrovaneMessage> out;
  out.reserve(messages.size());
  for (const TrovaneMessage& message : messages) {
    std::vector<TrovaneMessage> pieces = split_at_tool_results(message);
    if (pieces.empty()) {
      out.push_back(message);
    } else {
      for (TrovaneMessage& piece : pieces) out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace trovane
