// The provider registry: one provider per agent, in the order claude, codex, opencode,
// looked up by exact, case-sensitive id.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "operations/provider.hpp"

namespace trovane {

class Registry {
 public:
  Registry() = default;
  explicit Registry(std::vector<std::shared_ptr<const Provider>> providers) : providers_(std::move(providers)) {}

  // The provider whose id equals `id` byte for byte, or nullptr.
  const Provider* provider_by_id(std::string_view id) const;
  const std::vector<std::shared_ptr<const Provider>>& providers() const { return providers_; }

 private:
  std::vector<std::shared_ptr<const Provider>> providers_;
};

}  // namespace trovane
