// The program's provider registry: every provider built into this program.
#include "providers/all_providers.hpp"

#include <memory>

#include "providers/claude/claude_provider.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/opencode/opencode_provider.hpp"

namespace trovane {

const Registry& default_registry() {
  static const Registry registry{{
      std::make_shared<const claude::ClaudeProvider>(),
      std::make_shared<const codex::CodexProvider>(),
      std::make_shared<const opencode::OpenCodeProvider>(),
  }};
  return registry;
}

}  // namespace trovane
