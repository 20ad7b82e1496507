// The program's provider registry, holding every provider built into this program in
// the order claude, codex, opencode.
#pragma once

#include "operations/registry.hpp"

namespace trovane {

const Registry& default_registry();

}  // namespace trovane
