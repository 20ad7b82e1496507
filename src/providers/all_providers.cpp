// The program's provider registry: every provider built into this program.
#include "providers/all_providers.hpp"

namespace trovane {

const Registry& default_registry() {
  static const Registry registry{{}};
  return registry;
}

}  // namespace trovane
