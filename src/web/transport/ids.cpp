// Path-like ids and the message they are refused with.
#include "web/transport/ids.hpp"

namespace trovane::web {

bool path_like_id(std::string_view id) {
  return id.empty() || id == "." || id == ".." ||
         id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
}

std::optional<std::string> id_refusal(IdKind kind, std::string_view id) {
  if (!path_like_id(id)) return std::nullopt;
  std::string message = kind == IdKind::provider ? "Invalid provider id: " : "Invalid session id: ";
  message += id;
  return message;
}

}  // namespace trovane::web
