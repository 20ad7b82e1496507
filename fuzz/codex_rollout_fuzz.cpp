// Fuzzes the Codex rollout reader over whole files: it fails exactly on text that is not
// UTF-8, and what it keeps is only the conversation: no injected context among the user
// messages, and a system message only in front, carrying the base instructions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory_file.hpp"
#include "platform/text.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/reading.hpp"

namespace {

using namespace trovane;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string joined_text(const TrovaneMessage& message) {
  std::string out;
  for (const ContentBlock& block : message.content) {
    if (const auto* text = block.as<ContentBlock::Text>()) out += text->text;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result<TrovaneSession> session = codex::read_session(file.hold(bytes));
  check(session.has_value() == text::is_valid_utf8(bytes));
  if (!session) return 0;

  check(session->meta.source_provider == "codex");
  for (std::size_t i = 0; i < session->messages.size(); ++i) {
    const TrovaneMessage& message = session->messages[i];
    check(message.metadata && message.metadata->source && message.metadata->source->provider == "codex");
    check(!message.content.empty());
    switch (message.role) {
      case Role::User:
        check(!codex::is_injected_context(joined_text(message)));
        break;
      case Role::System:
        check(i == 0 && message.turn_index == 0u && message.metadata->extra.is_object() &&
              message.metadata->extra.value("type", "") == "base_instructions");
        break;
      case Role::Assistant:
      case Role::Tool:
        break;
      case Role::Developer:
        check(false);
    }
  }
  return 0;
}
