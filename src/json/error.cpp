// Renders a JSON reading failure as its message with the position it was found at (only
// for failures found in text), and words the fault every object reader shares.
#include "json/error.hpp"

#include <fmt/format.h>

namespace trovane::json {

std::string ReadError::text() const {
  if (!positioned) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

ReadError duplicate_field(std::string_view key) {
  return ReadError(fmt::format("duplicate field `{}`", key));
}

}  // namespace trovane::json
