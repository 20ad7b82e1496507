// The conversation of an imported session as Codex turns: grouping the messages, the
// content items each message becomes, and the fixed sequence of lines of one turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "model/session.hpp"
#include "providers/codex/rollout_lines.hpp"

namespace trovane::codex {

// Messages opened by a user message (or the ones before the first), never empty.
struct Turn {
  std::vector<const TrovaneMessage*> messages;
};

// System messages are left out; a user message opens a turn; any other message joins
// the last turn, or opens the first.
std::vector<Turn> group_turns(const std::vector<TrovaneMessage>& messages);

// An "output_text" item for a text, thinking or tool-use block; nothing for the rest.
std::optional<json::Value> content_block_to_item(const ContentBlock& block);
// The text of each text block and the content of each tool-result block, in order.
std::vector<std::string_view> tool_message_texts(const std::vector<ContentBlock>& blocks);

// Writes the turn's lines into `sink`: task_started, turn_context, the messages with
// their events, task_complete; `turn_id` is the turn's id. The text goes out after
// each line that fills a block; the first failed write ends the turn with its error.
Result<void> write_turn(const Turn& turn, const std::string& dir_text, const std::string& turn_id,
                        RolloutSink& sink);

}  // namespace trovane::codex
