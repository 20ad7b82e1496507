// Reads a whole file that must hold UTF-8 text, for the files that are parsed in one
// piece (the .json interchange file, a session file rewritten by a rename).
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace trovane::platform {

// The file's bytes; an OS failure as the system's error, a path that is not a regular
// file as "Is a directory" or "not a regular file", bytes that are not UTF-8 as
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace trovane::platform
