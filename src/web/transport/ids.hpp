// The check every provider and session id meets where it enters from a request (a path
// segment, a JSON body, a dialog's query): an id that names a path is refused there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovane::web {

enum class IdKind { provider, session };

// An id that would name some other path when joined to a store folder: empty, "." or
// "..", or holding "/", "\", ":" or NUL.
bool path_like_id(std::string_view id);

// "Invalid provider id: {id}" or "Invalid session id: {id}" for a path-like id; nothing
// for one that may go on to the stores.
std::optional<std::string> id_refusal(IdKind kind, std::string_view id);

}  // namespace trovane::web
