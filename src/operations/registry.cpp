// The provider registry's lookup: the provider whose id matches a text exactly.
#include "operations/registry.hpp"

namespace trovane {

const Provider* Registry::provider_by_id(std::string_view id) const {
  for (const auto& provider : providers_) {
    if (provider && provider->id() == id) return provider.get();
  }
  return nullptr;
}

}  // namespace trovane
