// The mark a reader puts on an agent's own system prompt, so that the imports into the
// other agents can leave that prompt out and keep every other message.
#include "providers/common/base_instructions.hpp"

namespace trovane {

bool is_agent_base_instructions(const TrovaneMessage& message) {
  if (message.role != Role::System || !message.metadata) return false;
  const json::Value& extra = message.metadata->extra;
  if (!extra.is_object()) return false;
  const auto it = extra.find("type");
  return it != extra.end() && it->is_string() && it->get_ref<const std::string&>() == "base_instructions";
}

}  // namespace trovane
