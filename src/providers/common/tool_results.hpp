// Tool outputs that another agent keeps inside the assistant's message, cut out into
// messages of their own for the agents that want each output after the call's reply.
#pragma once

#include <cstddef>
#include <vector>

#include "model/session.hpp"

namespace trovane {

// OpenCode keeps a call and its result together in one assistant message; Claude Code
// and Codex want each output in a message after the reply that made the call. Such a
// message is cut at each run of result blocks into assistant and tool messages in block
// order, so no output is lost and every call is answered. Empty for every other
// message, which is written as it is.
std::vector<TrovaneMessage> split_at_tool_results(const TrovaneMessage& message);

// The same cut without copying: whether the message is cut at all, and for the piece
// that starts at block `from` of its blocks, where that piece ends (the run of result
// blocks, or of other blocks, that starts there). A piece of results is a tool message
// without metadata; any other piece is an assistant message with the message's.
bool is_cut_at_tool_results(const TrovaneMessage& message);
std::size_t tool_result_piece_end(const std::vector<ContentBlock>& blocks, std::size_t from);

// The messages with every such assistant message cut as above.
std::vector<TrovaneMessage> with_tool_results_split(const std::vector<TrovaneMessage>& messages);

// Whether any message needs that cut.
bool has_assistant_tool_results(const std::vector<TrovaneMessage>& messages);

}  // namespace trovane
