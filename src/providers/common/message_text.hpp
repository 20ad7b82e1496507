// Helpers on a session's messages shared by the providers that write sessions: the
// title to give a new session and the texts of a message's text blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/session.hpp"

namespace trovane {

// The given title; else the text of the first text block of the first user message.
std::optional<std::string> first_user_text(const std::optional<std::string>& title,
                                           const std::vector<TrovaneMessage>& messages);
// The texts of the text blocks, in block order, as views into the blocks.
std::vector<std::string_view> text_block_texts(const std::vector<ContentBlock>& blocks);

}  // namespace trovane
