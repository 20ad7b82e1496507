// Full Unicode lower-casing of UTF-8 text, for case-blind search and title ordering:
// multi-character mappings (U+0130) and the final-sigma rule included.
#pragma once

#include <string>
#include <string_view>

namespace trovane::text {

// The lower case of every code point; invalid UTF-8 becomes U+FFFD first.
std::string to_lower(std::string_view text);

}  // namespace trovane::text
