// Renders a JSON reading failure as its message with the position it was found at.
// The position is appended only for failures found in text.
#include "json/error.hpp"

#include <fmt/format.h>

namespace trovane::json {

std::string ReadError::text() const {
  if (!positioned) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace trovane::json
