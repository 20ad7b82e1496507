// The title a writing provider gives a new session and the texts of a message's
// text blocks; both only look, never copy more than the one title.
#include "providers/common/message_text.hpp"

namespace trovane {

std::optional<std::string> first_user_text(const std::optional<std::string>& title,
                                           const std::vector<TrovaneMessage>& messages) {
  if (title) return title;
  for (const TrovaneMessage& message : messages) {
    if (message.role != Role::User) continue;
    // Only the first user message counts: a later one is not a stand-in for it.
    for (const ContentBlock& block : message.content) {
      if (const auto* text = block.as<ContentBlock::Text>()) return text->text;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string_view> text_block_texts(const std::vector<ContentBlock>& blocks) {
  std::vector<std::string_view> texts;
  for (const ContentBlock& block : blocks) {
    if (const auto* text = block.as<ContentBlock::Text>()) texts.emplace_back(text->text);
  }
  return texts;
}

}  // namespace trovane
