// Which messages an import into another agent leaves out: the system message that
// carries the source agent's own base instructions (its system prompt).
#pragma once

#include "model/session.hpp"

namespace trovane {

// True for a system message whose metadata extras hold "type": "base_instructions".
// Written into another agent it would reach that agent's model as user text telling it
// that it is the source agent; the Codex import still takes it as its own instructions.
bool is_agent_base_instructions(const TrovaneMessage& message);

}  // namespace trovane
