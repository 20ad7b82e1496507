// The name Claude Code gives the folder that holds a project directory's sessions;
// a session written under any other name is never found by the agent's picker.
#pragma once

#include <string>
#include <string_view>

namespace trovane::claude {

// Every UTF-16 code unit of the directory text that is not an ASCII letter or digit
// becomes "-" (so a character outside the Basic Multilingual Plane gives two). A name
// longer than 200 units keeps its first 200, then "-" and the base-36 text of the
// absolute value of a 32-bit hash of the directory text (h = h * 31 + unit).
std::string project_folder_name(std::string_view dir_text);

}  // namespace trovane::claude
