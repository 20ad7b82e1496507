// The short texts the listing derives from Claude Code records: a message's preview
// text, titles cut by code points, and the last folder name of a path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace trovane::claude {

// A message content as one text: a string as it is; an array as the previews of its
// elements joined by line feeds; an object as its "text"; anything else empty.
std::string content_text(const json::Value& content);
// One element of a content array by its members: "text" (blank gives none),
// "[Thinking: <first 100 code points>]", "[Tool: <name>]", or none.
std::optional<std::string> block_preview_text(const json::Value& block);
// Trimmed; longer than `n` code points it is cut to `n` and followed by "...".
std::string truncate_chars(std::string_view text, std::size_t n);
// The part after the last slash or backslash once trailing ones are gone; none if empty.
std::optional<std::string> last_path_component(std::string_view text);

}  // namespace trovane::claude
